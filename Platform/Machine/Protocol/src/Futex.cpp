/*
 * Wraps Linux futexes for 32-bit atomic words: waking every waiter on one word, or waiting until
 * any of several words differs from its expected value. The wait uses the futex_waitv system call
 * with an absolute deadline on the monotonic clock. KernelHasFutexWaitv probes for that call, and
 * MonotonicNowNs reads the clock the deadlines are measured on.
 */
#include <machine/Futex.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace machine {

namespace {
// The kernel reads the word itself, so the atomic's address is passed as a plain 32-bit word.
uint32_t *Address(std::atomic<uint32_t> *word) { return reinterpret_cast<uint32_t *>(word); }
}  // namespace

void FutexWakeAll(std::atomic<uint32_t> *word) { FutexWake(Address(word), INT_MAX, FutexScope::Shared); }

WaitOutcome FutexWaitAny(std::atomic<uint32_t> *const *words, const uint32_t *expected, uint32_t count,
                         int64_t deadlineNs) {
  futex_waitv waiters[FUTEX_WAITV_MAX] = {};
  // From 1 to FUTEX_WAITV_MAX words can be watched at once.
  if (count == 0 || count > FUTEX_WAITV_MAX) return WaitOutcome::Failed;
  for (uint32_t i = 0; i < count; ++i) {
    waiters[i].val = expected[i];
    waiters[i].uaddr = reinterpret_cast<uintptr_t>(Address(words[i]));
    waiters[i].flags = FUTEX_32;
  }
  timespec deadline{};
  timespec *timeout = nullptr;
  // A negative deadline waits without limit. Otherwise it is absolute: 2500000000 ns becomes 2 s
  // and 500000000 ns.
  if (deadlineNs >= 0) {
    deadline.tv_sec = deadlineNs / 1000000000;
    deadline.tv_nsec = deadlineNs % 1000000000;
    timeout = &deadline;
  }
  long result = syscall(SYS_futex_waitv, waiters, count, 0, timeout, CLOCK_MONOTONIC);
  if (result >= 0) return WaitOutcome::Changed;
  if (errno == ETIMEDOUT) return WaitOutcome::TimedOut;
  // EAGAIN means a word already differed from its expected value; EINTR is also reported as
  // Changed, so the caller checks the words again.
  if (errno == EAGAIN || errno == EINTR) return WaitOutcome::Changed;
  return WaitOutcome::Failed;
}

bool KernelHasFutexWaitv() {
  // An empty vector is refused with EINVAL by a kernel that has the call.
  return syscall(SYS_futex_waitv, nullptr, 0, 0, nullptr, CLOCK_MONOTONIC) == -1 && errno == EINVAL;
}

int64_t MonotonicNowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

}  // namespace machine
