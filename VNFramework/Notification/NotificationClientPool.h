// The registrations of one id at one distributor, and the delivery over them.
// Receivers may add and remove registrations while a notification is being
// delivered: every registration that existed when a delivery started and still
// exists is visited exactly once, newest first.
#pragma once

#include <vector>

#include "Notification/Notification.h"
#include "Notification/NotificationClient.h"
#include "Notification/NotificationDistributor.h"

namespace VN {

// One registration: a record that the pool alone changes.
class LNotificationDistributor::LNotificationRegisteredClientInfo : public LRefCountedObject {
 public:
  LNotificationRegisteredClientInfo(const RCPtr<LNotificationClient> &registered, UINT registrationMask)
      : client(registered), mask(registrationMask) {}

  RCPtr<LNotificationClient> client;
  // Latest-posted-only registrations: the notification they are waiting for.
  // Read and written under the registration lock.
  RCPtr<LNotification> pending;
  UINT mask;
};

class LNotificationDistributor::LNotificationClientPool : public LRefCountedObject {
 public:
  explicit LNotificationClientPool(const WCHAR *id) : m_id(id) { m_deliveries.reserve(1); }
  LNotificationClientPool(const LNotificationClientPool &) = delete;
  LNotificationClientPool &operator=(const LNotificationClientPool &) = delete;

  // Registers the client, or sets the mask of its registration.
  HRESULT AddClient(const RCPtr<LNotificationClient> &client, UINT mask);
  LONG IndexOfClient(const RCPtr<LNotificationClient> &client) const;
  // 0 removed; 1 not registered here.
  HRESULT RemoveClient(const RCPtr<LNotificationClient> &client);
  // 1 when the pool has no registration, else 0.
  HRESULT Distribute(LNotificationDistributor *sender, const RCPtr<LNotification> &notification);
  // Delivers to the one registration at `index`; returns the index at which it
  // stands afterwards, for callers that walk the pool themselves.
  LONG DeliverTo(LNotificationDistributor *sender, LONG index, const RCPtr<LNotification> &notification);

  const WCHAR *GetID() const { return m_id; }
  UINT GetCombinedMask() const { return m_combinedMask; }
  LONG GetRegistrationCount() const { return m_registrations.GetCount(); }
  RCPtr<LNotificationRegisteredClientInfo> GetRegistration(LONG index) const { return *m_registrations.GetAt(index); }

 private:
  friend class LNotificationDistributor;

  // Registers one running delivery for its length, also when a receiver throws.
  class DeliveryScope;

  // Called with the registration lock held.
  void NotePosted(const RCPtr<LNotification> &notification, std::vector<RCPtr<LNotification>> &replaced);
  void DeliverAt(const RCPtr<LNotificationDistributor> &sender, LONG index, const RCPtr<LNotification> &notification);
  // A latest-posted-only registration accepts only its pending notification,
  // once; every other registration accepts everything.
  static bool Accepts(LNotificationRegisteredClientInfo &registration, const RCPtr<LNotification> &notification);

  UINT m_combinedMask = 0;
  const WCHAR *m_id;
  RCPtrArray<LNotificationRegisteredClientInfo, 1, 0> m_registrations;
  // The delivery position of each running delivery, outermost first. Nested
  // deliveries of this pool each keep their own, so that an inner one does not
  // cut the outer one short.
  std::vector<LONG> m_deliveries;
};

}  // namespace VN
