// Finds and creates the process's notification centres by name, and processes
// all their queues at idle time. Used on the user-interface thread.
#pragma once

#include "Notification/NotificationCenter.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

class LNotificationCenterManager : public virtual LRefCountedObject {
 public:
  // The name of the centre the application and its controls share.
  static const StringW ApplicationCenterName;

  // The process-wide manager pointer, given a manager on first use. The
  // application resets it when it ends; a later call makes a new manager.
  static RCPtr<LNotificationCenterManager> &GetInstance();
  static RCPtr<LNotificationCenter> GetApplicationCenter();

  LNotificationCenterManager() = default;
  LNotificationCenterManager(const LNotificationCenterManager &) = delete;
  LNotificationCenterManager &operator=(const LNotificationCenterManager &) = delete;

  // Case-sensitive; null when there is no centre of that name.
  RCPtr<LNotificationCenter> FindCenter(const StringW &name) const;
  // Creates the centre when there is none; null for an empty name.
  RCPtr<LNotificationCenter> GetCenter(const StringW &name);
  // One pass over every centre, the newest first; true when any has
  // notifications left afterwards.
  bool ProcessAllQueues(bool sendIdle);

 private:
  RCPtrArray<LNotificationCenter, 1, 0> m_centers;
};

}  // namespace VN
