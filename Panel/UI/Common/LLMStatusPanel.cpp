/*
 * Binds the three monitoring labels of the status strip and fixes the first label's text at
 * Initialize. Later calls switch the on/off text and show or hide all three labels.
 */
#include "LLMStatusPanel.h"

#include <stdexcept>

#include "ApplicationText.h"
#include "ObjectBase/Exception.h"
#include "PartLookup.h"

namespace VN {

HRESULT LLLMStatusPanel::Initialize() {
  const HRESULT result = LPanel::Initialize();
  if (result < 0) return result;
  try {
    const PartLookup parts(*this, "LLLMStatusPanel", "VN::LLLMStatusPanel::Initialize", "UI\\Common\\LLMStatusPanel");
    parts.Bind(u"labelLLMEnabledDisabled", m_enabledLabel);
    // Set between two binds, so a missing first label leaves this text unset, while a missing
    // later label still keeps it.
    m_enabledLabel->SetText(ApplicationText(u"LLM_ENABLED"));
    parts.Bind(u"labelLLMOnOff", m_onOffLabel);
    parts.Bind(u"labelSeparator", m_separatorLabel);
  } catch (const Exception<std::runtime_error> &) {
    return result;
  }
  return 0;
}

void LLLMStatusPanel::SetPartsVisible(bool visible) {
  for (const RCPtr<LLabel> *label : {&m_enabledLabel, &m_separatorLabel, &m_onOffLabel})
    if (*label) (*label)->SetVisible(visible);
}

void LLLMStatusPanel::SetLLMOn(bool on) {
  if (m_onOffLabel) m_onOffLabel->SetText(ApplicationText(on ? u"LLM_ON" : u"LLM_OFF"));
}

}  // namespace VN
