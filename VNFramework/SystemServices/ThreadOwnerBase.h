// The base of an object that owns one thread with a start/stop state
// machine: -1 not started, 0 running, 1 stop requested, 2 stopped. The
// derived class gives the thread body and the way to wake it for a stop.
//
// The thread runs the derived object's code, so the object is never freed
// while its thread runs: a thread still running after the stop time-out is
// waited for without limit (with a trace line). A derived class that can be
// destroyed while running stops its thread in its own destructor with
// StopForDestruction, since the base's Wake does nothing. Destroying the
// object from its own thread is not allowed.
#pragma once

#include <windows.h>

#include <atomic>

#include "SystemServices/Thread.h"

namespace VN {

class ThreadOwnerBase {
 public:
  ThreadOwnerBase();
  virtual ~ThreadOwnerBase();
  ThreadOwnerBase(const ThreadOwnerBase &) = delete;
  ThreadOwnerBase &operator=(const ThreadOwnerBase &) = delete;

  bool StartThread(int priority);
  bool RequestStop();
  // True when the thread was never started or has ended within the stop
  // time-out; false from the thread itself, which cannot wait for itself.
  bool StopThread();
  bool IsStopRequested() const { return m_state.load() == kStopRequested; }

 protected:
  static constexpr LONG kNotStarted = -1;
  static constexpr LONG kRunning = 0;
  static constexpr LONG kStopRequested = 1;
  static constexpr LONG kStopped = 2;

  virtual void OnThreadStart() {}
  virtual int ThreadProc() = 0;
  virtual void Wake() {}

  // StopThread, then waits on without limit while the thread still runs.
  void StopForDestruction();

  LONG GetState() const { return m_state.load(); }
  void SetState(LONG state) { m_state.store(state); }
  Thread &GetThread() { return m_thread; }

 private:
  static DWORD WINAPI ThreadEntry(void *parameter);

  std::atomic<LONG> m_state{kNotStarted};
  Thread m_thread;
};

}  // namespace VN
