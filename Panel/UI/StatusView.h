// The panel window's bottom strip ("viewStatus", skin type
// "ControlPanel.View.Status"): whether the device is connected, whether an
// application streams through it ("audioStatus") and the low-latency
// monitoring labels as the host controls them ("panelLLMStatus").
//
// Contracts:
// - "audioStatus", "panelLLMStatus" and "labelAttachedState" are looked up in
//   this order; the first missing one stops the lookups (caught here) and
//   every unbound part is skipped at every later use.
// - After initialisation the LLM labels are shown exactly when the engine's
//   parameter 12 is true (an empty value counts as false).
// - UI thread only.
#pragma once

#include "Controls/FrameworkControls.h"
#include "ParameterModules/LeafModules.h"

namespace VN {

class LAudioStatusPanel;
class LLLMStatusPanel;

class LStatusView : public LPanel {
 public:
  LStatusView(const RCPtr<LControl> &parent, const String &name);
  ~LStatusView() override;

  HRESULT Initialize() override;
  HRESULT OnInitialized() override;

  RCPtr<IAudioStatus> GetAudioStatus() const;
  // "ATTACHED_STATE_ATTACHED" or "ATTACHED_STATE_NOT_ATTACHED".
  void SetAttachedState(bool attached);
  // Parameter 12: shows or hides the three LLM labels.
  void SetLLMEnabled(bool enabled);
  // Parameter 13: "LLM_ON" or "LLM_OFF".
  void SetLLMOn(bool on);

 private:
  RCPtr<LAudioStatusPanel> m_audioStatusPanel;
  RCPtr<LLLMStatusPanel> m_llmStatusPanel;
  RCPtr<LLabel> m_attachedStateLabel;
};

}  // namespace VN
