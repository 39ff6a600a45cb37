/*
 * Wraps one Win32 thread created suspended, keeping its handle and id in a heap Core that the
 * wrapper owns and frees on destruction. The start routine runs only after Resume. The remaining
 * methods query or wait on the same handle.
 */
#include "SystemServices/Thread.h"

namespace VN {

struct Thread::Core {
  HANDLE handle = nullptr;
  DWORD id = 0;
};

Thread::Thread(LPTHREAD_START_ROUTINE start, void *parameter) : m_core(new Core) {
  // If creation fails the handle stays null, and the destructor then skips CloseHandle.
  m_core->handle = CreateThread(nullptr, 0, start, parameter, CREATE_SUSPENDED, &m_core->id);
}

Thread::~Thread() {
  if (m_core->handle) CloseHandle(m_core->handle);
  delete m_core;
}

unsigned Thread::Resume() { return ResumeThread(m_core->handle); }

unsigned Thread::GetExitCode() const {
  DWORD code = 0;
  // A failed query and a thread that returned 0 both yield 0.
  return GetExitCodeThread(m_core->handle, &code) ? code : 0;
}

// A zero-length wait is true only once the thread has ended. It is false on time-out or when the
// wait fails.
bool Thread::IsFinished() const { return Wait(0); }

bool Thread::SetPriorityBoost(bool enable) { return SetThreadPriorityBoost(m_core->handle, enable ? FALSE : TRUE); }

bool Thread::SetPriority(int priority) { return SetThreadPriority(m_core->handle, priority) != FALSE; }

bool Thread::Wait(unsigned milliseconds) const {
  return WaitForSingleObject(m_core->handle, milliseconds) == WAIT_OBJECT_0;
}

HANDLE Thread::GetHandle() const { return m_core->handle; }

DWORD Thread::GetId() const { return m_core->id; }

}  // namespace VN
