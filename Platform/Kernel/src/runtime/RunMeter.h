// What a stretch of a thread's run cost the code it ran, for the verifier's
// DPC rule: the thread's CPU time and the wall time, and whether the host
// switched the thread out.
//
// On a busy host the thread's CPU clock counts more than the code's work: a
// switch out and back, and the host taking the thread's CPU away, are charged
// to the thread (in a virtual machine without steal accounting a yield to
// another thread was charged hundreds of microseconds, and a run of 45 us of
// wall time 386 us of CPU time). So a run is charged the smaller of its CPU
// and its wall time, and a run in which the thread was switched out
// involuntarily tells nothing about the code at all.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>

namespace Kernel {

struct RunReading {
  std::chrono::nanoseconds cpu{};
  std::chrono::steady_clock::time_point wall;
  long involuntarySwitches = 0;

  // The CPU time from the thread's clock: getrusage's sum of user and system
  // time came out up to 0.2 ms above it for a run of 9 us.
  static RunReading Take() {
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {std::chrono::seconds(cpu.tv_sec) + std::chrono::nanoseconds(cpu.tv_nsec), std::chrono::steady_clock::now(),
            usage.ru_nivcsw};
  }
};

struct RunCost {
  // The code's own time: the smaller of CPU and wall time.
  std::chrono::nanoseconds own;
  // The thread was switched out involuntarily: `own` may hold the host's
  // time.
  bool preempted;
};

inline RunCost CostBetween(const RunReading &start, const RunReading &end) {
  std::chrono::nanoseconds cpu = end.cpu - start.cpu;
  std::chrono::nanoseconds wall = end.wall - start.wall;
  return {std::max(std::min(cpu, wall), std::chrono::nanoseconds(0)),
          end.involuntarySwitches != start.involuntarySwitches};
}

}  // namespace Kernel
