/*
 * Builds a centre whose queue delivers through the centre itself, and undoes that binding when its
 * internal references are released.
 */
#include "Notification/NotificationCenter.h"

namespace VN {

RCPtr<LNotificationCenter> LNotificationCenter::Create(const StringW &name) {
  RCPtr<LNotificationCenter> center(new LNotificationCenter(name));
  center->SetDistributor(RCPtr<LNotificationDistributor>(center));
  // The queue's binding to the centre itself.
  center->AddInternalReferences(1);
  return center;
}

HRESULT LNotificationCenter::ReleaseInternalReferences() {
  UnregisterAllClients();
  ReleaseQueue();
  // Balances the internal count Create added for the queue's binding.
  AddInternalReferences(-1);
  return LRefCountedObject::ReleaseInternalReferences();
}

}  // namespace VN
