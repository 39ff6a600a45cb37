// The streaming state in the status strip ("audioStatus", skin type
// "ControlPanel.AudioStatus") and the audio status module of the user
// interface (ids 9-10 from its first id).
//
// Contracts:
// - Parameter 9 sets "labelStreamingStatus" to "STREAMING_STATUS_STREAMING"
//   or "STREAMING_STATUS_NOT_STREAMING" and posts one
//   "NID_GLOBAL_STREAMING_STATUS_CHANGED" with a LHolder<bool> of the state
//   to the "application" centre's queue, for any client registered there.
// - Parameter 10 is accepted and ignored; any other id is a Logic Error.
// - "labelAC3Status" is bound and never changed. Missing labels are skipped.
// - UI thread only.
#pragma once

#include "Controls/FrameworkControls.h"
#include "ParameterModules/LeafModules.h"

namespace VN {

class LAudioStatusPanel : public LPanel, public IAudioStatus {
 public:
  LAudioStatusPanel(const RCPtr<LControl> &parent, const String &name) : LPanel(parent, name) {}

  HRESULT Initialize() override;
  // 0.
  int SetParamValueLocal(int id, const Variant &value) override;

 private:
  RCPtr<LLabel> m_ac3Label;
  RCPtr<LLabel> m_streamingLabel;
};

}  // namespace VN
