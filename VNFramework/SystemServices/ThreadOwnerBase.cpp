/*
 * Drives the owned Thread through the state machine. StartThread sets the priority and moves to
 * running before resuming. RequestStop moves a running thread to stop-requested and calls Wake.
 * StopThread then waits up to the stop time-out and marks it stopped. StopForDestruction adds an
 * unbounded wait for a thread that outlasts the time-out.
 */
#include "SystemServices/ThreadOwnerBase.h"

#include "SystemServices/StopTimeout.h"

namespace VN {

// The thread gets this as its parameter but stays suspended until StartThread resumes it.
ThreadOwnerBase::ThreadOwnerBase() : m_thread(&ThreadOwnerBase::ThreadEntry, this) {}

// The derived part is gone by now, so only the state can reach the thread.
ThreadOwnerBase::~ThreadOwnerBase() { StopForDestruction(); }

DWORD WINAPI ThreadOwnerBase::ThreadEntry(void *parameter) {
  auto *owner = static_cast<ThreadOwnerBase *>(parameter);
  owner->OnThreadStart();
  return static_cast<DWORD>(owner->ThreadProc());
}

bool ThreadOwnerBase::StartThread(int priority) {
  if (m_state.load() != kNotStarted) return false;
  m_thread.SetPriority(priority);
  // Stored before Resume so the thread never observes kNotStarted.
  m_state.store(kRunning);
  m_thread.Resume();
  return true;
}

bool ThreadOwnerBase::RequestStop() {
  if (m_state.load() == kRunning) {
    m_state.store(kStopRequested);
    Wake();
  }
  // Also true when a stop was requested earlier; false when never started or already stopped.
  return m_state.load() == kStopRequested;
}

bool ThreadOwnerBase::StopThread() {
  RequestStop();
  if (m_state.load() != kStopRequested) return true;
  // On its own thread the wait could only time out, so it fails at once.
  if (m_thread.GetId() == GetCurrentThreadId() || !m_thread.Wait(kThreadStopTimeoutMs)) return false;
  m_state.store(kStopped);
  return true;
}

void ThreadOwnerBase::StopForDestruction() {
  // On the thread itself an unbounded wait would never end, so it returns instead.
  if (StopThread() || m_thread.GetId() == GetCurrentThreadId()) return;
  OutputDebugStringW(u"ThreadOwnerBase: the thread did not stop in time; waiting for it before the object goes\n");
  if (m_thread.Wait(INFINITE)) m_state.store(kStopped);
}

}  // namespace VN
