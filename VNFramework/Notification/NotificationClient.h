// A receiver that registers with distributors and remembers where, so that it
// can leave them all: when its last outside owner lets go, it unregisters
// everywhere and the distributors' references to it go with it.
#pragma once

#include "Notification/NotificationReceiver.h"
#include "Utilities/Storage/Array.h"

namespace VN {

class LNotificationClient : public LNotificationReceiver {
 public:
  LNotificationClient() = default;
  ~LNotificationClient() override = default;
  LNotificationClient(const LNotificationClient &) = delete;
  LNotificationClient &operator=(const LNotificationClient &) = delete;

  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &sender,
                              const RCPtr<LNotification> &notification) override;
  // 1 when the client holds no registration at all, whatever the arguments.
  HRESULT UnregisterNotification(const RCPtr<LNotificationDistributor> &distributor, const WCHAR *id) override;
  HRESULT ReleaseInternalReferences() override;

  // Registers, or updates the mask of the existing registration. Returns the
  // interned id; null when nothing was registered.
  const WCHAR *RegisterNotification(const RCPtr<LNotificationDistributor> &distributor, const WCHAR *id, UINT mask = 0);
  // Drops every registration without going through UnregisterNotification.
  LONG UnregisterFromAll();

  LONG GetRegistrationCount() const { return m_registrationCount; }

 private:
  LONG m_registrationCount = 0;
  // Each distributor that holds a registration of this client, once; the
  // registrations themselves keep the distributors alive.
  Array<LNotificationDistributor *> m_distributors;
};

}  // namespace VN
