// What receives notifications: a distributor delivers through slot 0, and asks
// a receiver to drop a registration through slot 1.
#pragma once

#include <windows.h>

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"

namespace VN {

class LNotification;
class LNotificationDistributor;

class LNotificationReceiver : public virtual LRefCountedObject {
 public:
  // The result is the receiver's own; distributors ignore it.
  virtual HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &sender,
                                      const RCPtr<LNotification> &notification) = 0;
  virtual HRESULT UnregisterNotification(const RCPtr<LNotificationDistributor> &distributor, const WCHAR *id) = 0;
};

}  // namespace VN
