// Synchronous delivery: a distributor keeps, per id, the clients registered for
// it and hands each notification of that id to them, newest registration first.
// Registrations point back at the distributor and the client; those references
// are internal, so releasing the last outside owner breaks the cycles.
#pragma once

#include <vector>

#include <windows.h>

#include "ObjectBase/Mutex.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/RCPtrArray.h"

namespace VN {

class LNotification;
class LNotificationClient;

class LNotificationDistributor : public virtual LRefCountedObject {
 public:
  class LNotificationClientPool;
  class LNotificationRegisteredClientInfo;

  // Registration mask bit: the client receives, once, only the notification of
  // the id posted most recently through the queue bound to this distributor.
  static constexpr UINT kLatestPostedOnly = 1;

  LNotificationDistributor();
  ~LNotificationDistributor() override;
  LNotificationDistributor(const LNotificationDistributor &) = delete;
  LNotificationDistributor &operator=(const LNotificationDistributor &) = delete;

  // 0 new registration; 1 already registered (mask updated) or no id.
  HRESULT RegisterClient(const RCPtr<LNotificationClient> &client, const WCHAR *id, UINT mask);
  // 0 removed; 1 nothing to remove.
  HRESULT UnregisterClient(const RCPtr<LNotificationClient> &client, const WCHAR *id);
  // The number of registrations of the client removed, over all ids.
  LONG UnregisterClient(const RCPtr<LNotificationClient> &client);
  bool IsClientRegistered(const RCPtr<LNotificationClient> &client) const;
  HRESULT GetRegistrationMask(const RCPtr<LNotificationClient> &client, const WCHAR *id, UINT &mask) const;
  RCPtr<LNotificationClientPool> FindClientPool(const WCHAR *id) const;
  // 0 delivered; 1 nobody registered for the id.
  HRESULT SendNotification(const RCPtr<LNotification> &notification);
  // Asks every registered client to unregister, through its own operation.
  HRESULT UnregisterAllClients();

  LONG GetRegistrationCount() const { return m_registrationCount; }

 private:
  friend class LNotificationQueue;

  // Guards what a posting thread reads while the user-interface thread changes
  // registrations: the pool list, the registrations, their masks and pending
  // notifications, and the list of distributors with registrations. Nothing is
  // released and no outside code runs while it is held.
  static Mutex &RegistrationLock();

  // Marks the notification pending for the latest-posted-only registrations of
  // its id; the pending notifications it replaces go to `replaced`, for the
  // caller to release once it holds no lock.
  void NotePosted(const RCPtr<LNotification> &notification, std::vector<RCPtr<LNotification>> &replaced);
  void DropRegistration();

  RCPtrArray<LNotificationClientPool, 1, 0> m_pools;
  LONG m_registrationCount = 0;
};

}  // namespace VN
