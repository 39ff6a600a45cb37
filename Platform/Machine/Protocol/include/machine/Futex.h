// Shared (cross-process) futex operations on arena words.
#pragma once

#include <atomic>
#include <cstdint>

namespace machine {

void FutexWakeAll(std::atomic<uint32_t> *word);

enum class WaitOutcome { Changed, TimedOut, Failed };

// Sleeps until one of the words differs from its expected value, a wake
// arrives, or the CLOCK_MONOTONIC deadline (nanoseconds; negative = none)
// passes.
WaitOutcome FutexWaitAny(std::atomic<uint32_t> *const *words, const uint32_t *expected, uint32_t count,
                         int64_t deadlineNs);

// True when the running kernel offers futex_waitv.
bool KernelHasFutexWaitv();

int64_t MonotonicNowNs();

}  // namespace machine
