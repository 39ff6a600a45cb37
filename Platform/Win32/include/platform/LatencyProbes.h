// Platform-only test hooks for latency benchmarks: the machine records when
// a driver set a program's event and when a program's device request reached
// its driver, and the calling thread can ask about its own last wait and its
// own last synchronous request. Times are CLOCK_MONOTONIC nanoseconds, the
// clock std::chrono::steady_clock reads; 0 when there is nothing to report.
#pragma once

#include <cstdint>

#include <win32/export.h>

namespace platform {

// When a driver last set the event that satisfied the calling thread's last
// wait (WaitForSingleObject, WaitForMultipleObjects), read as the wait ended.
WINBASEAPI uint64_t LastWakeKernelSetAt();
// When the calling thread's last synchronous DeviceIoControl was handed to
// the device's driver.
WINBASEAPI uint64_t LastRequestDispatchedAt();

}  // namespace platform
