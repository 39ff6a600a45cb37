// The buffer-switch thread's scheduling: while any such thread of the
// process lives, the multimedia class scheduler library ("avrt.dll") stays
// loaded and the timer resolution is raised to 1 ms (timeBeginPeriod once
// for the first thread, timeEndPeriod once after the last). Enter puts the
// calling thread into the "Pro Audio" class at class priority 2, or, without
// the library or its functions, at THREAD_PRIORITY_TIME_CRITICAL. The
// thread's class is not reverted: it ends with the thread.
//
// The process-wide count and library are guarded by one lock, so that
// drivers on several host threads start and end their threads safely.
#pragma once

#include <windows.h>

class MmcssScope {
 public:
  MmcssScope();
  ~MmcssScope();
  MmcssScope(const MmcssScope &) = delete;
  MmcssScope &operator=(const MmcssScope &) = delete;

  void Enter();
};
