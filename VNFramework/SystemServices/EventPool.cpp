/*
 * Creates count auto-reset LEvents in an RCPtrArray and copies their handles once into a parallel
 * array. WaitForMultipleObjects then uses that array directly. Neither array changes after
 * construction.
 */
#include "SystemServices/EventPool.h"

#include <memory>

#include "Utilities/Storage/RCPtrArray.h"

namespace VN {

struct EventPool::Record {
  explicit Record(unsigned count) : handles(new HANDLE[count]) {}

  RCPtrArray<LEvent, 1, 0> events;
  std::unique_ptr<HANDLE[]> handles;
};

EventPool::EventPool(unsigned count) : m_record(new Record(count)) {
  m_record->events.SetCount(static_cast<LONG>(count));
  for (unsigned i = 0; i < count; ++i) {
    RCPtr<LEvent> &event = GetEvent(i);
    event = LEvent::Create(true);
    m_record->handles[i] = event->GetHandle();
  }
}

EventPool::~EventPool() {
  // The pool's references to the events are released before the record that holds them is freed.
  m_record->events.SetCount(0);
  delete m_record;
}

size_t EventPool::GetCount() const { return static_cast<size_t>(m_record->events.GetCount()); }

RCPtr<LEvent> &EventPool::GetEvent(unsigned index) { return m_record->events.GetData()[index]; }

bool EventPool::Signal(unsigned index) { return GetEvent(index)->Set(); }

int EventPool::WaitAny(unsigned milliseconds) {
  const DWORD count = static_cast<DWORD>(GetCount());
  const DWORD result = WaitForMultipleObjects(count, m_record->handles.get(), FALSE, milliseconds);
  // WAIT_OBJECT_0 + i names the lowest signalled index. Any result at or above WAIT_OBJECT_0 +
  // count (time-out, failure, abandoned) maps to WAIT_FAILED. For example, with count 3 and only
  // event 1 set, the result is 1.
  return result < WAIT_OBJECT_0 + count ? static_cast<int>(result - WAIT_OBJECT_0) : static_cast<int>(WAIT_FAILED);
}

}  // namespace VN
