// A fraction from 0 to 1 shown as a horizontal bar and a whole percentage.
// It draws nothing itself: it sizes its part "activeOverlay" to the
// fraction of its width and writes the percentage, without a percent sign,
// into its label "percentCompleteLabel". Its layout's "timeRemainingLabel"
// is hidden and never filled. The fraction is the control's value.
//
// Contracts:
// - The overlay is width x fraction wide, rounded half away from zero, and
//   hidden when that is 0 or less; the label reads fraction x 100 with no
//   decimals.
// - A layout missing one of the parts shows nothing of that part; the
//   others still work.
// - UI thread only.
#pragma once

#include "ControlBase/Control/Control.h"
#include "Controls/Text/Label.h"

namespace VN {

class LProgressBar : public LControl {
 public:
  using LControl::LControl;

  HRESULT OnValueChanged() override;
  HRESULT Initialize() override;
  HRESULT OnInitialized() override;
  // Shows `fraction` (used as it is, outside 0 to 1 too).
  virtual HRESULT SetProgress(double fraction);

 private:
  RCPtr<LControl> m_activeOverlay;
  RCPtr<LLabel> m_timeRemainingLabel;
  RCPtr<LLabel> m_percentCompleteLabel;
};

}  // namespace VN
