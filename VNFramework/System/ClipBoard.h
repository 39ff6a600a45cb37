// The application's one clipboard object, made by the application object's
// constructor and initialised during start-up. It answers the
// application-wide edit requests ("NID_EDIT_CUT_REQ", "NID_EDIT_COPY_REQ",
// "NID_EDIT_PASTE_REQ", "NID_EDIT_DELETE_REQ") of the "application" centre
// by handing them to the edit target of the active root window's focused
// control, and exchanges data with the Windows clipboard: text as
// CF_UNICODETEXT and CF_TEXT (UTF-8, the process code page), any other
// object only inside this program (other programs see the private format
// kPrivateFormat without data).
//
// Contracts:
// - Initialize registers for the four requests in that order; a negative
//   result throws "Failed Result : VNRESULT = <code> :
//   VN::LClipboard::Initialize : System\ClipBoard : Line 43" (44, 45, 46 for
//   the second to fourth), which is not caught; a runtime error on the way
//   gives E_FAIL. The requests are answered with 1.
// - Edit commands: 0 delete, 1 cut, 2 copy, 3 paste. Without an active root
//   window, a focused control or an edit target that can perform the
//   command, PerformEditCommand does nothing and answers 1.
// - GetData returns the object last set while the Windows clipboard still
//   holds what this program put there (same sequence number, or the private
//   format present), without opening it; otherwise the clipboard's text, or
//   null when it holds none. A text block is read up to its size
//   (GlobalSize) and its first zero, never past it, whatever another program
//   put there; a block of size 0 is the empty text. When the clipboard
//   cannot be opened the previous data stays.
// - SetData with a null object forgets the data and leaves the Windows
//   clipboard alone (the main window's answer to WM_DESTROYCLIPBOARD); a
//   call made while a SetData runs (the WM_DESTROYCLIPBOARD this program's
//   own empty sends) answers 1 and changes nothing. Failures to open, empty
//   or fill the Windows clipboard answer E_FAIL, the object being kept.
// - UI thread only: the clipboard is opened by the first root window's OS
//   window, or by none.
#pragma once

#include <windows.h>

#include "Notification/NotificationClient.h"
#include "Notification/NotificationHandler.h"
#include "ObjectBase/RCPtr.h"

namespace VN {

class LControl;

class LClipboard : public LNotificationClient {
 public:
  // CF_PRIVATEFIRST: what other programs see of an object that is not text.
  static constexpr UINT kPrivateFormat = 0x200;

  static RCPtr<LClipboard> Create() { return RCPtr<LClipboard>(new LClipboard); }

  HRESULT Initialize();
  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &sender,
                              const RCPtr<LNotification> &notification) override;
  HRESULT UnregisterNotification(const RCPtr<LNotificationDistributor> &distributor, const WCHAR *id) override;

  HRESULT PerformEditCommand(LONG command);
  bool CanPerformEditCommand(LONG command);

  RCPtr<LRefCountedObject> GetData();
  HRESULT SetData(const RCPtr<LRefCountedObject> &data);

 private:
  LClipboard() = default;
  HRESULT OnCut(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification);
  HRESULT OnCopy(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification);
  HRESULT OnPaste(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification);
  HRESULT OnDelete(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification);
  // The edit target that can perform the command; null when there is none.
  RCPtr<LControl> EditTargetFor(LONG command);

  RCPtr<LNotificationHandler<LClipboard>> m_handler;
  DWORD m_sequenceNumber = 0;
  RCPtr<LRefCountedObject> m_data;
  bool m_busy = false;
};

}  // namespace VN
