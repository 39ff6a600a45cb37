/*
 * Keeps a lazily created, process-wide manager that owns the centres in an array, looks them up by
 * name with a linear scan, creates missing ones on demand, and drives every centre's queue once
 * per call.
 */
#include "Notification/NotificationCenterManager.h"

namespace VN {

const StringW LNotificationCenterManager::ApplicationCenterName(u"application");

RCPtr<LNotificationCenterManager> &LNotificationCenterManager::GetInstance() {
  // Never destroyed: centres may still be reached during static destruction.
  static RCPtr<LNotificationCenterManager> *instance = new RCPtr<LNotificationCenterManager>;
  // Also runs after the application resets the pointer, so a reset manager is replaced rather than
  // returned as null.
  if (!*instance) *instance = RCPtr<LNotificationCenterManager>(new LNotificationCenterManager);
  return *instance;
}

RCPtr<LNotificationCenter> LNotificationCenterManager::GetApplicationCenter() {
  return GetInstance()->GetCenter(ApplicationCenterName);
}

RCPtr<LNotificationCenter> LNotificationCenterManager::FindCenter(const StringW &name) const {
  for (LONG i = 0; i < m_centers.GetCount(); ++i) {
    const RCPtr<LNotificationCenter> &center = *m_centers.GetAt(i);
    if (center->GetName() == name) return center;
  }
  return RCPtr<LNotificationCenter>();
}

RCPtr<LNotificationCenter> LNotificationCenterManager::GetCenter(const StringW &name) {
  if (name.IsEmpty()) return RCPtr<LNotificationCenter>();
  RCPtr<LNotificationCenter> center = FindCenter(name);
  if (center) return center;
  center = LNotificationCenter::Create(name);
  // New centres go to the end of the array, so ProcessAllQueues reaches them first on its next
  // pass.
  m_centers.Add(center);
  return center;
}

bool LNotificationCenterManager::ProcessAllQueues(bool sendIdle) {
  bool remaining = false;
  // Centres a receiver creates during the walk are appended above it and wait
  // for the next call.
  for (LONG i = m_centers.GetCount() - 1; i >= 0; --i) {
    // A local reference keeps the centre alive for the whole of ProcessQueue.
    RCPtr<LNotificationCenter> center = *m_centers.GetAt(i);
    if (center->ProcessQueue(sendIdle)) remaining = true;
  }
  return remaining;
}

}  // namespace VN
