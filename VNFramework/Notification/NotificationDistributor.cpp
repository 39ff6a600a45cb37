/*
 * Keeps one client pool per interned id and routes registration, removal and synchronous sending
 * to it. Each registration holds one reference to the distributor, counted as internal. The first
 * registration also places the distributor on a process-wide list, and DropRegistration undoes
 * both when the last one goes. Pool lists and the global list change under the registration lock,
 * which NotePosted also takes to record a posted notification with latest-posted-only
 * registrations. Ids are compared by pointer, so the entry points intern them first.
 */
#include "Notification/NotificationDistributor.h"

#include <algorithm>

#include "Notification/NotificationClientPool.h"
#include "Notification/NotificationID.h"

namespace VN {

namespace {
// Every distributor that holds a registration, kept alive by this list while it
// does. Read and written under the registration lock; never destroyed.
RCPtrArray<LNotificationDistributor, 1, 0> &RegisteredDistributors() {
  static RCPtrArray<LNotificationDistributor, 1, 0> *list = new RCPtrArray<LNotificationDistributor, 1, 0>;
  return *list;
}

LONG IndexOfDistributor(const RCPtrArray<LNotificationDistributor, 1, 0> &list, const LNotificationDistributor *d) {
  for (LONG i = list.GetCount() - 1; i >= 0; --i)
    if (list.GetAt(i)->Get() == d) return i;
  return -1;
}
}  // namespace

LNotificationDistributor::LNotificationDistributor() = default;
LNotificationDistributor::~LNotificationDistributor() = default;

Mutex &LNotificationDistributor::RegistrationLock() {
  static Mutex *lock = new Mutex;
  return *lock;
}

HRESULT LNotificationDistributor::RegisterClient(const RCPtr<LNotificationClient> &client, const WCHAR *id, UINT mask) {
  if (!client) return E_INVALIDARG;
  const WCHAR *interned = InternNotificationID(id);
  if (!interned) return 1;
  RCPtr<LNotificationClientPool> pool = FindClientPool(interned);
  // An existing registration only has its mask updated and takes no new reference; the return of 1
  // tells the caller so.
  bool registered = pool && pool->IndexOfClient(client) >= 0;
  if (!registered) {
    // The registration holds this distributor; the first one also puts it on
    // the list. Both references are internal, counted after they are taken.
    AddRef();
    LONG internal = 1;
    // Example: the first registration adds an internal count of 2 (registration and list), and
    // each later one adds 1.
    if (++m_registrationCount == 1) {
      CriticalSectionLock lock(RegistrationLock());
      RegisteredDistributors().Add(RCPtr<LNotificationDistributor>(this));
      ++internal;
    }
    AddInternalReferences(internal);
  }
  // A pool is created on the first registration of an id and is kept here after it empties.
  if (!pool) {
    pool = new LNotificationClientPool(interned);
    CriticalSectionLock lock(RegistrationLock());
    m_pools.Add(pool);
  }
  pool->AddClient(client, mask);
  return registered ? 1 : 0;
}

HRESULT LNotificationDistributor::UnregisterClient(const RCPtr<LNotificationClient> &client, const WCHAR *id) {
  const WCHAR *interned = InternNotificationID(id);
  if (!client || !interned) return E_INVALIDARG;
  RCPtr<LNotificationClientPool> pool = FindClientPool(interned);
  if (!pool) return 1;
  HRESULT result = pool->RemoveClient(client);
  if (result != 0) return result;
  // Gives back the one reference and internal count this registration held.
  DropRegistration();
  return 0;
}

LONG LNotificationDistributor::UnregisterClient(const RCPtr<LNotificationClient> &client) {
  if (!client) return E_INVALIDARG;
  // The registrations may be all that keeps this distributor alive.
  RCPtr<LNotificationDistributor> self(this);
  LONG removed = 0;
  for (LONG i = m_pools.GetCount() - 1; i >= 0; --i) {
    if ((*m_pools.GetAt(i))->RemoveClient(client) != 0) continue;
    DropRegistration();
    ++removed;
  }
  return removed;
}

void LNotificationDistributor::DropRegistration() {
  RCPtr<LNotificationDistributor> listed;
  LONG internal = 1;
  // The last registration also takes the distributor off the global list; its reference is moved
  // into listed so that it is released after the lock is left.
  if (--m_registrationCount == 0) {
    CriticalSectionLock lock(RegistrationLock());
    LONG index = IndexOfDistributor(RegisteredDistributors(), this);
    if (index >= 0) {
      RegisteredDistributors().RemoveItem(index, listed);
      ++internal;
    }
  }
  // The internal counts go first, so that dropping the references below does
  // not take them for the last outside ones.
  AddInternalReferences(-internal);
  listed.Reset();
  // Drops the reference the registration took in RegisterClient; this may be the last reference,
  // so nothing touches members afterwards.
  Release();
}

bool LNotificationDistributor::IsClientRegistered(const RCPtr<LNotificationClient> &client) const {
  for (LONG i = m_pools.GetCount() - 1; i >= 0; --i)
    if ((*m_pools.GetAt(i))->IndexOfClient(client) >= 0) return true;
  return false;
}

HRESULT LNotificationDistributor::GetRegistrationMask(const RCPtr<LNotificationClient> &client, const WCHAR *id,
                                                      UINT &mask) const {
  RCPtr<LNotificationClientPool> pool = FindClientPool(InternNotificationID(id));
  if (!pool) return E_FAIL;
  LONG index = pool->IndexOfClient(client);
  if (index < 0) return E_FAIL;
  mask = pool->GetRegistration(index)->mask;
  return 0;
}

RCPtr<LNotificationDistributor::LNotificationClientPool> LNotificationDistributor::FindClientPool(
    const WCHAR *id) const {
  // A null id, such as one InternNotificationID refused, finds no pool.
  if (!id) return RCPtr<LNotificationClientPool>();
  for (LONG i = m_pools.GetCount() - 1; i >= 0; --i)
    if ((*m_pools.GetAt(i))->GetID() == id) return *m_pools.GetAt(i);
  return RCPtr<LNotificationClientPool>();
}

HRESULT LNotificationDistributor::SendNotification(const RCPtr<LNotification> &notification) {
  if (!notification) return E_INVALIDARG;
  RCPtr<LNotificationClientPool> pool = FindClientPool(notification->GetID());
  if (!pool) return 1;
  // Returns 1 when no pool has the id or the pool is empty, as Distribute does.
  return pool->Distribute(this, notification);
}

HRESULT LNotificationDistributor::UnregisterAllClients() {
  RCPtr<LNotificationDistributor> self(this);
  for (LONG p = m_pools.GetCount() - 1; p >= 0; --p) {
    RCPtr<LNotificationClientPool> pool = *m_pools.GetAt(p);
    // A client may drop other registrations too; each index is taken once,
    // moving down over what is left.
    for (LONG i = pool->GetRegistrationCount() - 1; i >= 0; --i) {
      // Clamps i when a client's UnregisterNotification removed more than its own registration;
      // for example, the count falling from 5 to 2 moves i from 3 to 1.
      i = std::min(i, pool->GetRegistrationCount() - 1);
      if (i < 0) break;
      RCPtr<LNotificationClient> client = pool->GetRegistration(i)->client;
      // Goes through the client so that its own count and distributor list stay in step with the
      // pool.
      client->UnregisterNotification(self, pool->GetID());
    }
  }
  return 0;
}

void LNotificationDistributor::NotePosted(const RCPtr<LNotification> &notification,
                                          std::vector<RCPtr<LNotification>> &replaced) {
  CriticalSectionLock lock(RegistrationLock());
  for (LONG i = m_pools.GetCount() - 1; i >= 0; --i) {
    LNotificationClientPool &pool = **m_pools.GetAt(i);
    // Interned ids are compared by pointer; at most one pool matches, so the walk stops there.
    if (pool.GetID() != notification->GetID()) continue;
    pool.NotePosted(notification, replaced);
    return;
  }
}

}  // namespace VN
