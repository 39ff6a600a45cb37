/*
 * Shows a status text either at once or later through the root window's queue. For the deferred
 * path, the bar registers itself with the root window for its own notification id, then enqueues
 * that notification with a wrapped copy of the text. When the queue passes it on,
 * ReceiveNotification picks up the wrapped string and sets it as the text.
 */
#include "Controls/StatusBar.h"

#include "Application/RootWindow.h"
#include "Notification/NotificationID.h"
#include "Utilities/Storage/LWrapperStringable.h"

namespace VN {

namespace {

const WCHAR *StatusTextId() {
  static const WCHAR *const id = InternNotificationID(u"NID_SET_STATUS_TEXT");
  return id;
}

}  // namespace

HRESULT LStatusBar::SetStatusText(const String &text, bool immediately) {
  if (immediately) return SetText(text);
  const RCPtr<LRootWindow> &root = GetRootWindow();
  if (!root) return E_FAIL;
  const RCPtr<LNotificationDistributor> distributor(root);
  // Registration must come before Enqueue, or the root window would have no receiver to pass the
  // notification to.
  if (!RegisterNotification(distributor, StatusTextId())) return E_FAIL;
  return root->Enqueue(LNotification::Create(StatusTextId(), RCPtr<LRefCountedObject>(new LWrappedString(text))));
}

HRESULT LStatusBar::ReceiveNotification(const RCPtr<LNotificationDistributor> &sender,
                                        const RCPtr<LNotification> &notification) {
  if (notification && notification->GetID() == StatusTextId()) {
    if (const auto *text = dynamic_cast<const LWrappedString *>(notification->GetParameter().Get()))
      return SetText(*text);
    // A notification with this id but no wrapped string is swallowed without changing the text.
    return S_OK;
  }
  return LControl::ReceiveNotification(sender, notification);
}

}  // namespace VN
