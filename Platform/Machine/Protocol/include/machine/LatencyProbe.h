// The clock of the machine's latency probes: the times at which the daemon
// set a program's event for a driver and handed a program's request to its
// driver, which benchmarks read (platform/LatencyProbes.h) against their own
// steady clock. CLOCK_MONOTONIC, as std::chrono::steady_clock reads it, is
// one clock for every process of the host.
#pragma once

#include <cstdint>

#include <time.h>

namespace machine {

inline uint64_t ProbeNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace machine
