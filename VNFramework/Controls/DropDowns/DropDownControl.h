// The base of controls that own a part dropping down against their edge
// when pressed (combo boxes, the combo slider). The part is an ordinary
// child from the skin: opening re-places it and makes it visible, closing
// hides it; no window of its own.
//
// Contracts:
// - A fresh left press opens the part, unless that press took the focus
//   from the open part and so closed it: a press on the control while its
//   part is open closes it, the next press opens it. This holds for a
//   control the skin marks not focusable too: its press moves the focus to
//   the parent (closing the part through KillFocus) or, when the part holds
//   no focus, closes the open part itself.
// - Losing the focus closes the part.
// - The part is open exactly while IsDropDownVisible holds: it exists, is
//   marked visible, and has a positive width and height.
// - UI thread only.
#pragma once

#include "ControlBase/Control/Control.h"
#include "ControlBase/Control/ControlWithHandler.h"

namespace VN {

class LDropDownControl : public LControlWithHandler<LDropDownControl, LControl> {
 public:
  LDropDownControl(const RCPtr<LControl> &parent, const String &name) : LControlWithHandler(parent, name) {}

  HRESULT SetFocus(bool forward) override;
  HRESULT OnConditionsChanged(const RCPtr<LConditionsParam> &param) override;
  HRESULT Initialize() override;
  HRESULT KillFocus() override;

  // --- Added after the base control's operations, in slot order. ---
  virtual bool IsDropDownVisible() = 0;
  virtual HRESULT ShowDropDown(bool show) = 0;

 protected:
  // The open test on a drop-down part (may be null).
  static bool IsPartDroppedDown(const LControl *part);
  // The look of the drop-down controls' table: 0..3 hover and focus while
  // closed, 4/5 open without/with hover, 6 disabled.
  LONG DropDownLook();

 private:
  HRESULT OnOwnMouseDown(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &);
  // The left button is down with the mouse over this control.
  bool IsLeftPressUnderWay();

  bool m_closedByFocus = false;
  bool m_swallowNextPress = false;
};

}  // namespace VN
