// The application's one clipboard object, made by the application object's
// constructor and initialised during start-up. It answers the
// application-wide edit requests ("NID_EDIT_CUT_REQ", "NID_EDIT_COPY_REQ",
// "NID_EDIT_PASTE_REQ", "NID_EDIT_DELETE_REQ") of the "application" centre,
// and holds the data object the program last placed on the clipboard.
//
// For now it keeps that object within the program only: the exchange with
// the Windows clipboard and the routing of the edit requests to the focused
// control's edit target come with the control library's clipboard.
//
// Contracts:
// - Initialize registers for the four requests in that order; a negative
//   result throws "Failed Result : VNRESULT = <code> :
//   VN::LClipboard::Initialize : System\ClipBoard : Line 43" (44, 45, 46 for
//   the second to fourth). The requests are answered with 1.
// - SetData with an empty object forgets the data (the main window's answer
//   to losing the Windows clipboard).
// - UI thread only.
#pragma once

#include <windows.h>

#include "Notification/NotificationClient.h"
#include "Notification/NotificationHandler.h"
#include "ObjectBase/RCPtr.h"

namespace VN {

class LClipboard : public LNotificationClient {
 public:
  static RCPtr<LClipboard> Create() { return RCPtr<LClipboard>(new LClipboard); }

  HRESULT Initialize();
  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &sender,
                              const RCPtr<LNotification> &notification) override;
  HRESULT UnregisterNotification(const RCPtr<LNotificationDistributor> &distributor, const WCHAR *id) override;

  // The object last set; empty after an empty one.
  RCPtr<LRefCountedObject> GetData() const { return m_data; }
  HRESULT SetData(const RCPtr<LRefCountedObject> &data) {
    m_data = data;
    return S_OK;
  }

 private:
  LClipboard() = default;
  HRESULT OnEditRequest(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification);

  RCPtr<LNotificationHandler<LClipboard>> m_handler;
  RCPtr<LRefCountedObject> m_data;
};

}  // namespace VN
