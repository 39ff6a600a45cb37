/*
 * Owns one Win32 event handle and counts, with interlocked updates, the threads blocked in
 * CountedWait on it.
 */
#include "SystemServices/EventCore.h"

#include <atomic>

namespace VN {

// CreateEventW's second argument asks for manual reset, so autoReset true passes FALSE.
EventCore::EventCore(bool autoReset) : m_handle(CreateEventW(nullptr, autoReset ? FALSE : TRUE, FALSE, nullptr)) {}

EventCore::~EventCore() {
  // CreateEventW gives NULL on failure, and a NULL handle is never closed.
  if (m_handle) CloseHandle(m_handle);
}

DWORD EventCore::CountedWait(DWORD milliseconds) {
  InterlockedIncrement(&m_waiters);
  const DWORD result = WaitForSingleObject(m_handle, milliseconds);
  InterlockedDecrement(&m_waiters);
  return result;
}

LONG EventCore::GetWaiterCount() const { return std::atomic_ref<const LONG>(m_waiters).load(); }

}  // namespace VN
