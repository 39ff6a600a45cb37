#include "System/ClipBoard.h"

#include "Notification/NotificationCenterManager.h"
#include "ObjectBase/Exception.h"

namespace VN {

HRESULT LClipboard::Initialize() {
  static constexpr const WCHAR *kRequests[] = {u"NID_EDIT_CUT_REQ", u"NID_EDIT_COPY_REQ", u"NID_EDIT_PASTE_REQ",
                                               u"NID_EDIT_DELETE_REQ"};
  try {
    m_handler = RCPtr<LNotificationHandler<LClipboard>>(new LNotificationHandler<LClipboard>(this));
    const RCPtr<LNotificationDistributor> center(LNotificationCenterManager::GetApplicationCenter());
    int line = 43;
    for (const WCHAR *request : kRequests) {
      const HRESULT result = m_handler->Register(&LClipboard::OnEditRequest, center, request);
      if (result < 0) ThrowFailedResult(result, "VN::LClipboard::Initialize", "System\\ClipBoard", line);
      ++line;
    }
  } catch (const Exception<std::runtime_error> &) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT LClipboard::ReceiveNotification(const RCPtr<LNotificationDistributor> &sender,
                                        const RCPtr<LNotification> &notification) {
  return m_handler ? m_handler->Dispatch(sender, notification) : 0;
}

HRESULT LClipboard::UnregisterNotification(const RCPtr<LNotificationDistributor> &distributor, const WCHAR *id) {
  if (m_handler) m_handler->Unregister(distributor, id);
  return LNotificationClient::UnregisterNotification(distributor, id);
}

HRESULT LClipboard::OnEditRequest(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &) { return 1; }

}  // namespace VN
