/*
 * Binds three named skin parts during initialisation, then forwards each setter to its part. A
 * setter does nothing when its part stayed unbound. After initialisation, OnInitialized reads the
 * LLM-enabled parameter from the engine once to set the LLM labels' starting visibility.
 */
#include "StatusView.h"

#include <stdexcept>

#include "Common/ApplicationText.h"
#include "Common/AudioStatusPanel.h"
#include "Common/LLMStatusPanel.h"
#include "Common/PartLookup.h"
#include "ObjectBase/Exception.h"
#include "PanelApplication.h"
#include "Protocol/ParamIds.h"

namespace VN {

LStatusView::LStatusView(const RCPtr<LControl> &parent, const String &name) : LPanel(parent, name) {}

LStatusView::~LStatusView() = default;

HRESULT LStatusView::Initialize() {
  const HRESULT result = LPanel::Initialize();
  if (result < 0) return result;
  try {
    const PartLookup parts(*this, "LStatusView", "VN::LStatusView::Initialize", "UI\\StatusView");
    parts.Bind(u"audioStatus", m_audioStatusPanel);
    parts.Bind(u"panelLLMStatus", m_llmStatusPanel);
    parts.Bind(u"labelAttachedState", m_attachedStateLabel);
  } catch (const Exception<std::runtime_error> &) {
    // A missing part ends the binding early but is not a failure: the base's non-negative result
    // comes back, and the parts not yet bound stay null.
    return result;
  }
  return 0;
}

HRESULT LStatusView::OnInitialized() {
  LPanel::OnInitialized();
  // This stays empty without a running panel application or engine, and its GetBool then gives
  // false, so the LLM labels start hidden.
  Variant enabled;
  if (IPanelApplication *application = PanelUi::RunningPanelApplication())
    application->GetEngineParamValue(ParamIdLLMEnabled, enabled);
  SetLLMEnabled(enabled.GetBool());
  return 0;
}

RCPtr<IAudioStatus> LStatusView::GetAudioStatus() const { return RCPtr<IAudioStatus>(m_audioStatusPanel.Get()); }

void LStatusView::SetAttachedState(bool attached) {
  if (m_attachedStateLabel)
    m_attachedStateLabel->SetText(
        ApplicationText(attached ? u"ATTACHED_STATE_ATTACHED" : u"ATTACHED_STATE_NOT_ATTACHED"));
}

void LStatusView::SetLLMEnabled(bool enabled) {
  if (m_llmStatusPanel) m_llmStatusPanel->SetPartsVisible(enabled);
}

void LStatusView::SetLLMOn(bool on) {
  if (m_llmStatusPanel) m_llmStatusPanel->SetLLMOn(on);
}

}  // namespace VN
