// An event passed between framework objects: an interned id and an optional
// parameter object. While pooling is on, finished notifications are recycled
// through a process-wide pool instead of being freed.
#pragma once

#include <atomic>

#include <windows.h>

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"

namespace VN {

class LNotification : public virtual LRefCountedObject {
 public:
  // Null for a null or empty id. The id may be a text or an interned pointer.
  static RCPtr<LNotification> Create(const WCHAR *id,
                                     const RCPtr<LRefCountedObject> &parameter = RCPtr<LRefCountedObject>());

  // Off when the process starts; switching it off empties the pool.
  static void SetPoolingEnabled(bool enabled);

  LONG Release() override;
  ~LNotification() override = default;

  const WCHAR *GetID() const { return m_id; }
  const RCPtr<LRefCountedObject> &GetParameter() const { return m_parameter; }

  // Set while a notification queue holds the notification (at most one queue).
  bool IsQueued() const { return m_queued.load(); }
  void SetQueued(bool queued) { m_queued.store(queued); }

 private:
  LNotification(const WCHAR *id, const RCPtr<LRefCountedObject> &parameter) : m_id(id), m_parameter(parameter) {}

  void ReturnToPool();

  const WCHAR *m_id;
  RCPtr<LRefCountedObject> m_parameter;
  // Posting threads, the user-interface thread and releasing threads read these.
  std::atomic<bool> m_queued{false};
  std::atomic<bool> m_recycling{false};
};

}  // namespace VN
