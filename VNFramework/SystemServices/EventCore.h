// The record behind every framework event wrapper: the handle and the number
// of threads inside a counted wait, which tells an owner when the event can
// be dropped safely.
#pragma once

#include <windows.h>

namespace VN {

class EventCore {
 public:
  explicit EventCore(bool autoReset);
  ~EventCore();
  EventCore(const EventCore &) = delete;
  EventCore &operator=(const EventCore &) = delete;

  BOOL Set() { return SetEvent(m_handle); }
  BOOL Reset() { return ResetEvent(m_handle); }
  // WaitForSingleObject with the caller counted as a waiter meanwhile.
  DWORD CountedWait(DWORD milliseconds);
  LONG GetWaiterCount() const;
  HANDLE GetHandle() const { return m_handle; }

 private:
  HANDLE m_handle;
  LONG m_waiters = 0;
};

}  // namespace VN
