/*
 * EndDialog stores the result and asks the listeners through SendDialogClosing. Only if no
 * listener cancelled does it end the root window's modal loop, send "NID_DIALOG_CLOSED" and call
 * OnDialogClosed.
 */
#include "Controls/Containers/Dialog.h"

#include "Application/RootWindow.h"

namespace VN {

RCPtr<LCancelArgs> LDialog::SendDialogClosing() {
  RCPtr<LCancelArgs> args = LCancelArgs::Create();
  SendNotification(LNotification::Create(u"NID_DIALOG_CLOSING", RCPtr<LRefCountedObject>(args)));
  return args;
}

void LDialog::EndDialog(LONG result) {
  m_dialogResult = result;
  if (SendDialogClosing()->cancel) return;
  if (RCPtr<LRootWindow> root = FindRootWindow()) root->EndModal(result);
  SendNotification(LNotification::Create(u"NID_DIALOG_CLOSED"));
  OnDialogClosed();
}

}  // namespace VN
