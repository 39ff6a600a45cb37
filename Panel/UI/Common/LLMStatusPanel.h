// The low-latency monitoring ("LLM") labels of the status strip
// ("panelLLMStatus", skin type "ControlPanel.Panel.LLMStatus"):
// "labelLLMEnabledDisabled" (always "LLM_ENABLED"), "labelSeparator" and
// "labelLLMOnOff" ("LLM_ON" or "LLM_OFF"), shown or hidden together.
//
// Contracts: the labels are looked up in that order; the first missing one
// stops the lookups (caught here) and unbound labels are skipped at every
// later use. The on/off text is set whether or not the labels are shown.
// UI thread only.
#pragma once

#include "Controls/FrameworkControls.h"

namespace VN {

class LLLMStatusPanel : public LPanel {
 public:
  LLLMStatusPanel(const RCPtr<LControl> &parent, const String &name) : LPanel(parent, name) {}

  HRESULT Initialize() override;
  // "labelLLMEnabledDisabled", "labelSeparator", "labelLLMOnOff" in this order.
  void SetPartsVisible(bool visible);
  void SetLLMOn(bool on);

 private:
  RCPtr<LLabel> m_enabledLabel;
  RCPtr<LLabel> m_onOffLabel;
  RCPtr<LLabel> m_separatorLabel;
};

}  // namespace VN
