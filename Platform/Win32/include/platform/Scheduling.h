// Platform-only test hooks: what a thread asked of the scheduler, which the
// machine records instead of changing the host's scheduling. The
// multimedia class (avrt.h) of the calling thread, and the timer
// resolution requests (timeBeginPeriod) of the process.
#pragma once

#include <string>

#include <win32/export.h>
#include <winnt.h>

namespace platform {

struct MmThreadClass {
  std::string task;  // empty while the thread is in no task
  int priority;      // AVRT_PRIORITY_*; AVRT_PRIORITY_NORMAL on joining
};

WINBASEAPI MmThreadClass CurrentMmThreadClass();
// The process's begin requests for that period not yet ended.
WINBASEAPI UINT TimerPeriodRequests(UINT period);

}  // namespace platform
