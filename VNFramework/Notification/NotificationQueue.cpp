#include "Notification/NotificationQueue.h"

#include <utility>
#include <vector>

namespace VN {

namespace {
// The lock of every ring and every queue binding of the process; never
// destroyed, so queues may be used during static destruction.
Mutex &QueueLock() {
  static Mutex *lock = new Mutex;
  return *lock;
}

// Runs an action when the scope ends, also while an exception passes.
template <class F>
class OnScopeExit {
 public:
  explicit OnScopeExit(F action) : m_action(std::move(action)) {}
  ~OnScopeExit() { m_action(); }
  OnScopeExit(const OnScopeExit &) = delete;
  OnScopeExit &operator=(const OnScopeExit &) = delete;

 private:
  F m_action;
};
}  // namespace

LNotificationQueue::LNotificationQueue()
    : m_ring(&QueueLock()), m_postingReceiver(new LPostingReceiver(this)), m_idle(LNotification::Create(u"NID_IDLE")) {
  // The posting receiver's reference back to this queue.
  AddInternalReferences(1);
}

LNotificationQueue::~LNotificationQueue() { DiscardQueued(); }

HRESULT LNotificationQueue::SetDistributor(const RCPtr<LNotificationDistributor> &distributor) {
  CriticalSectionLock lock(QueueLock());
  if (m_distributor || !m_postingReceiver) return E_FAIL;
  m_distributor = distributor;
  return 0;
}

HRESULT LNotificationQueue::Enqueue(const RCPtr<LNotification> &notification) {
  if (!notification) return E_INVALIDARG;
  // Declared before the lock, so that they are released after it.
  std::vector<RCPtr<LNotification>> replaced;
  // One lock for the check, the pending marks and the insertion: a notification
  // cannot enter two queues, nor a queue that is being released.
  CriticalSectionLock lock(QueueLock());
  if (notification->IsQueued()) return E_INVALIDARG;
  if (!m_distributor) return E_FAIL;
  m_distributor->NotePosted(notification, replaced);
  notification->SetQueued(true);
  m_ring.Enqueue(notification);
  return 0;
}

bool LNotificationQueue::ProcessQueue(bool sendIdle) {
  RCPtr<LNotificationDistributor> distributor = m_distributor;
  if (!distributor) return false;
  if (!m_processing) {
    // A receiver that throws ends the pass, but later passes still run; what
    // was counted at entry and not yet taken stays queued for them.
    m_processing = true;
    OnScopeExit endPass([this] { m_processing = false; });
    // A receiver may discard or release the queue during the pass.
    for (LONG n = m_ring.GetCount(); n > 0 && m_ring.GetCount() > 0; --n) {
      RCPtr<LNotification> notification;
      m_ring.Dequeue(notification);
      // Cleared before the reference goes, so that a recycled notification
      // never carries the mark.
      OnScopeExit delivered([&notification] { notification->SetQueued(false); });
      distributor->SendNotification(notification);
    }
  }
  if (sendIdle) distributor->SendNotification(m_idle);
  return m_ring.GetCount() > 0;
}

bool LNotificationQueue::DiscardQueued() {
  for (LONG n = m_ring.GetCount(); n > 0 && m_ring.GetCount() > 0; --n) {
    RCPtr<LNotification> notification;
    m_ring.Dequeue(notification);
    notification->SetQueued(false);
  }
  return m_ring.GetCount() > 0;
}

RCPtr<LNotificationReceiver> LNotificationQueue::GetPostingReceiver() const {
  CriticalSectionLock lock(QueueLock());
  return RCPtr<LNotificationReceiver>(m_postingReceiver);
}

void LNotificationQueue::ReleaseQueue() {
  DiscardQueued();
  RCPtr<LNotificationDistributor> distributor;
  RCPtr<LPostingReceiver> receiver;
  RCPtr<LNotificationQueue> receiversQueue;
  {
    CriticalSectionLock lock(QueueLock());
    distributor = std::move(m_distributor);
    receiver = std::move(m_postingReceiver);
    if (receiver) receiversQueue = std::move(receiver->m_queue);
  }
  // The receiver's reference was internal: it is uncounted before it goes, so
  // that its release is not taken for the last outside one.
  if (receiversQueue) AddInternalReferences(-1);
  receiversQueue.Reset();
  receiver.Reset();
  distributor.Reset();
}

HRESULT LNotificationQueue::ReleaseInternalReferences() {
  ReleaseQueue();
  return LRefCountedObject::ReleaseInternalReferences();
}

HRESULT LNotificationQueue::LPostingReceiver::ReceiveNotification(const RCPtr<LNotificationDistributor> &,
                                                                  const RCPtr<LNotification> &notification) {
  if (!notification) return E_INVALIDARG;
  RCPtr<LNotificationQueue> queue;
  {
    CriticalSectionLock lock(QueueLock());
    queue = m_queue;
  }
  if (queue) queue->Enqueue(LNotification::Create(notification->GetID(), notification->GetParameter()));
  return 0;
}

HRESULT LNotificationQueue::LPostingReceiver::UnregisterNotification(const RCPtr<LNotificationDistributor> &,
                                                                     const WCHAR *) {
  return E_FAIL;
}

}  // namespace VN
