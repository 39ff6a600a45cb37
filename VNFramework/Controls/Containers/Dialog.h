// A root control that ends its modal root window with a result and lets its
// listeners veto the closing. The root window's close request ends a dialog
// root control with result 2.
//
// Contracts:
// - EndDialog keeps the result, sends "NID_DIALOG_CLOSING" with an
//   LCancelArgs through the dialog's own distributor (synchronously: every
//   listener has answered when it returns); unless one set cancel, the root
//   window ends its modal loop with the result after the current queue pass,
//   "NID_DIALOG_CLOSED" is sent and OnDialogClosed runs. Cancelled, the
//   window stays open and only the result is kept.
// - UI thread only.
#pragma once

#include "ControlBase/Control/Control.h"

namespace VN {

// The parameter of a closing that listeners may veto.
class LCancelArgs : public virtual LRefCountedObject {
 public:
  static RCPtr<LCancelArgs> Create() { return RCPtr<LCancelArgs>(new LCancelArgs); }
  bool cancel = false;

 private:
  LCancelArgs() = default;
};

class LDialog : public LControl {
 public:
  using LControl::LControl;

  void EndDialog(LONG result);
  LONG GetDialogResult() const { return m_dialogResult; }

 protected:
  // Sends "NID_DIALOG_CLOSING"; the arguments as the listeners left them.
  RCPtr<LCancelArgs> SendDialogClosing();
  // Called last by an EndDialog that was not cancelled.
  virtual void OnDialogClosed() {}

 private:
  LONG m_dialogResult = 0;
};

}  // namespace VN
