// The tooltip a control shows for its "TOOLTIP" text: it waits 500 ms at
// the mouse (none when another tooltip was hidden less than 50 ms before),
// shows 20 pixels below the pointer inside the root window for 5 seconds,
// then dismisses itself and is removed from its parent at the next idle
// call. It never takes the mouse or the focus. Times are the application's
// tick count.
#pragma once

#include "ControlBase/Control/Control.h"

namespace VN {

class LToolTip : public LControl {
 public:
  using LControl::LControl;

  // 0 hidden, 1 waiting, 2 shown.
  LONG GetState() const { return m_state; }

  // Limits the width to the root window's less 8 pixels, starts waiting (or
  // shows at once after a tooltip hidden less than 50 ms ago) and registers
  // for idle calls.
  void ShowAtCursor();
  // Stops the timing, records the hide time when it was shown and lets the
  // parent hide and remove it at its next idle call.
  void Dismiss();
  // At the mouse position, 20 pixels lower, kept inside the root window.
  void PlaceAtCursor();

  bool HitTestLooks(const PointT<LONG> &) override { return false; }
  HRESULT OnIdle() override;
  HRESULT ApplyCreateParam() override { return SetFocusable(true); }
  HRESULT OnInitialized() override;

 private:
  static DWORD Now();

  LONG m_state = 0;
  DWORD m_stateTime = 0;
};

}  // namespace VN
