/*
 * Keeps the registrations of one id in an array and delivers from the newest down. Each running
 * delivery pushes its position onto m_deliveries through DeliveryScope. RemoveClient shifts every
 * position above the removed index, so a delivery continues at the right registration even when
 * receivers remove others, or themselves, mid-walk. Latest-posted-only registrations hold a
 * pending notification that NotePosted sets under the registration lock, and Accepts lets only
 * that one through, once.
 */
#include "Notification/NotificationClientPool.h"

namespace VN {

using Pool = LNotificationDistributor::LNotificationClientPool;

class Pool::DeliveryScope {
 public:
  // m_depth is the index of this delivery's slot; positions are read through it rather than a
  // reference, because a nested push_back may move the vector's storage.
  DeliveryScope(Pool &pool, LONG position) : m_pool(pool), m_depth(pool.m_deliveries.size()) {
    m_pool.m_deliveries.push_back(position);
  }
  ~DeliveryScope() { m_pool.m_deliveries.pop_back(); }
  DeliveryScope(const DeliveryScope &) = delete;
  DeliveryScope &operator=(const DeliveryScope &) = delete;

  LONG &Position() { return m_pool.m_deliveries[m_depth]; }

 private:
  Pool &m_pool;
  size_t m_depth;
};

HRESULT Pool::AddClient(const RCPtr<LNotificationClient> &client, UINT mask) {
  if (!client) return E_INVALIDARG;
  CriticalSectionLock lock(LNotificationDistributor::RegistrationLock());
  UINT combined = 0;
  bool found = false;
  // Walks every registration to rebuild the combined mask when an existing mask changes; for
  // example, masks 1 and 4 with the 4 changed to 2 give 3, dropping the old bit.
  for (LONG i = m_registrations.GetCount() - 1; i >= 0; --i) {
    LNotificationRegisteredClientInfo &registration = **m_registrations.GetAt(i);
    if (!found && registration.client.Get() == client.Get()) {
      if (registration.mask == mask) return 0;
      registration.mask = mask;
      found = true;
    }
    combined |= registration.mask;
  }
  if (found) {
    m_combinedMask = combined;
    return 0;
  }
  m_registrations.Add(RCPtr<LNotificationRegisteredClientInfo>(new LNotificationRegisteredClientInfo(client, mask)));
  // A new registration can only add bits, so OR is enough here.
  m_combinedMask |= mask;
  return 0;
}

LONG Pool::IndexOfClient(const RCPtr<LNotificationClient> &client) const {
  for (LONG i = m_registrations.GetCount() - 1; i >= 0; --i)
    if ((*m_registrations.GetAt(i))->client.Get() == client.Get()) return i;
  return -1;
}

HRESULT Pool::RemoveClient(const RCPtr<LNotificationClient> &client) {
  LONG index = IndexOfClient(client);
  if (index < 0) return 1;
  // Released once the lock is left: it may hold the last reference to its client.
  RCPtr<LNotificationRegisteredClientInfo> removed;
  {
    CriticalSectionLock lock(LNotificationDistributor::RegistrationLock());
    m_registrations.RemoveItem(index, removed);
  }
  // Example: with positions 5 and 2, removing index 3 turns the 5 into 4, which still names the
  // same registration, and leaves the 2 untouched.
  for (LONG &position : m_deliveries)
    if (index < position) --position;
  return 0;
}

HRESULT Pool::Distribute(LNotificationDistributor *sender, const RCPtr<LNotification> &notification) {
  LONG count = m_registrations.GetCount();
  if (count == 0) return 1;
  RCPtr<LNotificationDistributor> senderRef(sender);
  DeliveryScope delivery(*this, count - 1);
  // Removals below the position move it down with the registrations, so the
  // next one below is always at position - 1.
  for (; delivery.Position() >= 0; --delivery.Position()) DeliverAt(senderRef, delivery.Position(), notification);
  return 0;
}

LONG Pool::DeliverTo(LNotificationDistributor *sender, LONG index, const RCPtr<LNotification> &notification) {
  if (index < 0 || index >= m_registrations.GetCount()) return index;
  RCPtr<LNotificationDistributor> senderRef(sender);
  DeliveryScope delivery(*this, index);
  DeliverAt(senderRef, index, notification);
  return delivery.Position();
}

void Pool::DeliverAt(const RCPtr<LNotificationDistributor> &sender, LONG index,
                     const RCPtr<LNotification> &notification) {
  LNotificationRegisteredClientInfo &registration = **m_registrations.GetAt(index);
  if (!Accepts(registration, notification)) return;
  // Keeps a client that unregisters itself alive until it returns; the
  // registration itself may be gone by then and is not touched again.
  RCPtr<LNotificationClient> client = registration.client;
  client->ReceiveNotification(sender, notification);
}

bool Pool::Accepts(LNotificationRegisteredClientInfo &registration, const RCPtr<LNotification> &notification) {
  if (!(registration.mask & kLatestPostedOnly)) return true;
  RCPtr<LNotification> taken;
  CriticalSectionLock lock(LNotificationDistributor::RegistrationLock());
  if (registration.pending.Get() != notification.Get()) return false;
  // Moving the pending reference into a local clears it, so a second delivery of the same
  // notification is refused; the local is released after the lock is left.
  taken = std::move(registration.pending);
  return true;
}

void Pool::NotePosted(const RCPtr<LNotification> &notification, std::vector<RCPtr<LNotification>> &replaced) {
  if (!(m_combinedMask & kLatestPostedOnly)) return;
  for (LONG i = m_registrations.GetCount() - 1; i >= 0; --i) {
    LNotificationRegisteredClientInfo &registration = **m_registrations.GetAt(i);
    if (!(registration.mask & kLatestPostedOnly)) continue;
    // Superseded notifications go to the caller's list rather than being released under the lock.
    if (registration.pending) replaced.push_back(std::move(registration.pending));
    registration.pending = notification;
  }
}

}  // namespace VN
