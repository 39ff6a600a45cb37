// A named meeting point for notifications that belong to no one control: a
// distributor with a queue bound to itself, so that whoever knows the name can
// register, send synchronously, or post from any thread.
#pragma once

#include "Notification/NotificationDistributor.h"
#include "Notification/NotificationQueue.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

class LNotificationCenter : public LNotificationDistributor, public LNotificationQueue {
 public:
  static RCPtr<LNotificationCenter> Create(const StringW &name);

  // Drops the registrations, the queued notifications and the queue's binding.
  HRESULT ReleaseInternalReferences() override;

  const StringW &GetName() const { return m_name; }

 private:
  explicit LNotificationCenter(const StringW &name) : m_name(name) {}

  StringW m_name;
};

}  // namespace VN
