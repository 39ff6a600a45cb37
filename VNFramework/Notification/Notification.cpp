#include "Notification/Notification.h"

#include "Notification/NotificationID.h"
#include "Utilities/Storage/RCPtrArray.h"

namespace VN {

namespace {
struct NotificationPool {
  RCPtrArray<LNotification, 1, 0> finished;
  bool enabled = false;
};

// Read and written under the notification lock. Never destroyed, like the lock.
NotificationPool &Pool() {
  static NotificationPool *pool = new NotificationPool;
  return *pool;
}
}  // namespace

RCPtr<LNotification> LNotification::Create(const WCHAR *id, const RCPtr<LRefCountedObject> &parameter) {
  const WCHAR *interned;
  RCPtr<LNotification> notification;
  {
    // One hold of the lock for the id and the pool: posting threads contend for it.
    CriticalSectionLock lock(GetNotificationLock());
    interned = InternNotificationID(id);
    if (!interned) return RCPtr<LNotification>();
    if (Pool().enabled) Pool().finished.RemoveLast(notification);
  }
  if (!notification) return RCPtr<LNotification>(new LNotification(interned, parameter));
  // A pooled notification is private to this thread from here on, and never
  // queued: the queues clear the mark before they let go of it.
  notification->m_id = interned;
  notification->m_parameter = parameter;
  return notification;
}

void LNotification::SetPoolingEnabled(bool enabled) {
  CriticalSectionLock lock(GetNotificationLock());
  Pool().enabled = enabled;
  // Pooled notifications hold no parameter, so destroying them here runs no
  // outside code under the lock.
  if (!enabled) Pool().finished.SetCount(0);
}

LONG LNotification::Release() {
  // Only the holder of the last reference can see a count of 1 here.
  if (!m_recycling.load() && GetRefCount() == 1) {
    m_recycling.store(true);
    ReturnToPool();
    m_recycling.store(false);
  }
  return LRefCountedObject::Release();
}

void LNotification::ReturnToPool() {
  m_parameter.Reset();
  CriticalSectionLock lock(GetNotificationLock());
  if (Pool().enabled) Pool().finished.Add(RCPtr<LNotification>(this));
}

}  // namespace VN
