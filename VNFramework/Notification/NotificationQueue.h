// Posting: notifications wait in a queue until the user-interface thread
// processes it and delivers them through the distributor the queue is bound
// to, followed by the queue's idle notification when asked. Any thread may
// post; processing, binding and releasing belong to the user-interface thread.
#pragma once

#include <windows.h>

#include "Notification/Notification.h"
#include "Notification/NotificationDistributor.h"
#include "Notification/NotificationReceiver.h"
#include "Utilities/Storage/RCPtrQueue.h"

namespace VN {

class LNotificationQueue : public virtual LRefCountedObject {
 public:
  class LPostingReceiver;

  LNotificationQueue();
  ~LNotificationQueue() override;
  LNotificationQueue(const LNotificationQueue &) = delete;
  LNotificationQueue &operator=(const LNotificationQueue &) = delete;

  // 0 bound; E_FAIL when bound already or released.
  HRESULT SetDistributor(const RCPtr<LNotificationDistributor> &distributor);
  // Queues the very object given. 0 queued; E_INVALIDARG for null or an object
  // queued already (here or elsewhere); E_FAIL when the queue is not bound.
  HRESULT Enqueue(const RCPtr<LNotification> &notification);
  // Delivers what was queued at entry; true when notifications remain.
  bool ProcessQueue(bool sendIdle);
  // Drops what was queued at entry undelivered; true when notifications remain.
  bool DiscardQueued();
  // The receiver that posts a copy of each notification handed to it.
  RCPtr<LNotificationReceiver> GetPostingReceiver() const;
  // Breaks the queue's cycles: discards, unbinds, detaches the posting receiver.
  void ReleaseQueue();
  HRESULT ReleaseInternalReferences() override;

 private:
  bool m_processing = false;
  RCPtrQueue<LNotification, 256> m_ring;
  // Written on the user-interface thread under the queue lock, read by posting
  // threads under it.
  RCPtr<LNotificationDistributor> m_distributor;
  RCPtr<LPostingReceiver> m_postingReceiver;
  RCPtr<LNotification> m_idle;
};

class LNotificationQueue::LPostingReceiver : public LNotificationReceiver {
 public:
  explicit LPostingReceiver(LNotificationQueue *queue) : m_queue(queue) {}

  // Posts a new notification with the same id and the same parameter object.
  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &sender,
                              const RCPtr<LNotification> &notification) override;
  // It never registers, so there is nothing to drop.
  HRESULT UnregisterNotification(const RCPtr<LNotificationDistributor> &distributor, const WCHAR *id) override;

 private:
  friend class LNotificationQueue;

  // Null once the queue has released it; guarded by the queue lock.
  RCPtr<LNotificationQueue> m_queue;
};

}  // namespace VN
