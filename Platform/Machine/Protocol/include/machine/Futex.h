// Futex operations: the raw wait and wake on a 32-bit word, private to this
// process or in memory shared between processes, and the arena's wait-any.
// Every futex call of the platform goes through here.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace machine {

// Process: the word lives in this process's own memory (cheaper to hash);
// Shared: in memory other processes map.
enum class FutexScope { Process, Shared };

inline int FutexOp(int op, FutexScope scope) { return scope == FutexScope::Process ? op | FUTEX_PRIVATE_FLAG : op; }

// Wakes up to `count` waiters of the word.
inline void FutexWake(void *word, int count, FutexScope scope) {
  syscall(SYS_futex, word, FutexOp(FUTEX_WAKE, scope), count, nullptr, nullptr, 0);
}

// Sleeps while the word holds `expected`, until a wake, a signal or the
// relative `timeout` (null: none). Spurious returns are the caller's to loop on.
inline void FutexWait(void *word, uint32_t expected, const timespec *timeout, FutexScope scope) {
  syscall(SYS_futex, word, FutexOp(FUTEX_WAIT, scope), expected, timeout, nullptr, 0);
}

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
