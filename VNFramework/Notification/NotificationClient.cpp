/*
 * Tracks a client's registrations. Each new registration a distributor accepts adds one internal
 * reference and one to the count. Each distributor that holds one is remembered once, in a plain
 * pointer array, so that UnregisterFromAll can reach them. Releasing the internal references drops
 * everything.
 */
#include "Notification/NotificationClient.h"

#include "Notification/NotificationDistributor.h"
#include "Notification/NotificationID.h"

namespace VN {

HRESULT LNotificationClient::ReceiveNotification(const RCPtr<LNotificationDistributor> &,
                                                 const RCPtr<LNotification> &) {
  return 0;
}

const WCHAR *LNotificationClient::RegisterNotification(const RCPtr<LNotificationDistributor> &distributor,
                                                       const WCHAR *id, UINT mask) {
  if (!distributor) return nullptr;
  const WCHAR *interned = InternNotificationID(id);
  if (!interned) return nullptr;
  RCPtr<LNotificationClient> self(this);
  HRESULT result = distributor->RegisterClient(self, interned, mask);
  // 0 means a new registration at the distributor; 1 means an existing one whose mask was set,
  // which adds no count.
  if (result == 0) {
    AddInternalReferences(1);
    ++m_registrationCount;
  }
  if (result == 0 || result == 1) {
    bool known = false;
    for (LONG i = m_distributors.GetCount() - 1; i >= 0 && !known; --i)
      known = *m_distributors.GetAt(i) == distributor.Get();
    if (!known) m_distributors.Add(distributor.Get());
  }
  return interned;
}

HRESULT LNotificationClient::UnregisterNotification(const RCPtr<LNotificationDistributor> &distributor,
                                                    const WCHAR *id) {
  if (m_registrationCount == 0) return 1;
  if (!distributor || !id) return E_INVALIDARG;
  RCPtr<LNotificationClient> self(this);
  HRESULT result = distributor->UnregisterClient(self, id);
  if (result != 0) return result;
  AddInternalReferences(-1);
  --m_registrationCount;
  // The distributor is forgotten only when none of its pools still lists the client, so
  // registrations under other ids keep it in the array.
  if (!distributor->IsClientRegistered(self)) {
    for (LONG i = m_distributors.GetCount() - 1; i >= 0; --i)
      if (*m_distributors.GetAt(i) == distributor.Get()) m_distributors.RemoveAt(i, 1);
  }
  return 0;
}

LONG LNotificationClient::UnregisterFromAll() {
  if (m_registrationCount <= 0) return 0;
  // The counts come off at once; each distributor's UnregisterClient returns how many of this
  // client's registrations it removed.
  AddInternalReferences(-m_registrationCount);
  RCPtr<LNotificationClient> self(this);
  LONG removed = 0;
  for (LONG i = m_distributors.GetCount() - 1; i >= 0; --i) {
    // The array holds no reference: the distributor may be gone after this call.
    removed += (*m_distributors.GetAt(i))->UnregisterClient(self);
    m_distributors.RemoveAt(i, 1);
  }
  m_registrationCount = 0;
  return removed;
}

HRESULT LNotificationClient::ReleaseInternalReferences() {
  UnregisterFromAll();
  return LRefCountedObject::ReleaseInternalReferences();
}

}  // namespace VN
