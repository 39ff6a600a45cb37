// IRQL is per thread. Spin locks block on a futex in the lock word instead of
// spinning (0 free, 1 held, 2 held with waiters), so a preempted holder costs
// the others no CPU; the verifier watches the order they are taken in.

#include <algorithm>

#include <machine/Futex.h>
#include <machine/Sanitizers.h>

#if defined(TAVRA_THREAD_SANITIZER)
#include <sanitizer/tsan_interface.h>
#endif

#include "Runtime.h"

using namespace Kernel;

namespace {

// The KSPIN_LOCK storage is read as a 32-bit word, which KeInitializeSpinLock zeroes to the free
// state.
uint32_t *WordOf(PKSPIN_LOCK lock) { return reinterpret_cast<uint32_t *>(lock); }


// ThreadSanitizer does not see futexes; it is told about the lock instead.
#if defined(TAVRA_THREAD_SANITIZER)
void AnnotateLock(PKSPIN_LOCK lock, bool before) {
  if (before)
    __tsan_mutex_pre_lock(lock, 0);
  else
    __tsan_mutex_post_lock(lock, 0, 0);
}
void AnnotateUnlock(PKSPIN_LOCK lock, bool before) {
  if (before)
    __tsan_mutex_pre_unlock(lock, 0);
  else
    __tsan_mutex_post_unlock(lock, 0);
}
#else
void AnnotateLock(PKSPIN_LOCK, bool) {}
void AnnotateUnlock(PKSPIN_LOCK, bool) {}
#endif

void LockWord(PKSPIN_LOCK lock) {
  AnnotateLock(lock, true);
  uint32_t *word = WordOf(lock);
  uint32_t expected = 0;
  // Fast path: an uncontended 0→1 takes the lock without marking waiters, so its unlock needs no
  // wake.
  if (!__atomic_compare_exchange_n(word, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
    // Contended: the word is marked 2 before sleeping. If the exchange returns 0, the holder
    // released in between and the lock is now ours, left at 2, which costs at most one extra wake.
    if (expected != 2) expected = __atomic_exchange_n(word, 2, __ATOMIC_ACQUIRE);
    while (expected != 0) {
      // The 2 passed here is the value the word must still hold for the wait to sleep, so a
      // release between the exchange and the wait is not slept through.
      machine::FutexWait(word, 2, nullptr, machine::FutexScope::Process);
      // A woken thread re-marks the word 2 because other sleepers may remain, and the next unlock
      // must wake them.
      expected = __atomic_exchange_n(word, 2, __ATOMIC_ACQUIRE);
    }
  }
  AnnotateLock(lock, false);
}

void UnlockWord(PKSPIN_LOCK lock) {
  AnnotateUnlock(lock, true);
  uint32_t *word = WordOf(lock);
  // Only a word that was 2 can have sleepers, so one waiter is woken only then and the uncontended
  // unlock makes no futex call.
  if (__atomic_exchange_n(word, 0, __ATOMIC_RELEASE) == 2) machine::FutexWake(word, 1, machine::FutexScope::Process);
  AnnotateUnlock(lock, false);
}

void Acquire(PKSPIN_LOCK lock) {
  if (Verifier::Enabled()) {
    _KTHREAD &self = CurrentThread();
    Runtime &runtime = Runtime::Get();
    // The order check runs against the locks this thread already holds and before it blocks, so a
    // cycle is reported even if this acquire then deadlocks.
    std::string cycle = runtime.GetLockOrder().OnAcquire(lock, self.heldLocks);
    if (!cycle.empty()) runtime.GetVerifier().Report(VerifierRule::LockOrderCycle, cycle);
    self.heldLocks.push_back(lock);
  }
  LockWord(lock);
}

void Release(PKSPIN_LOCK lock) {
  if (Verifier::Enabled()) {
    auto &held = CurrentThread().heldLocks;
    // Searching from the back removes the most recent entry for this lock, so out-of-order
    // releases work. A lock not in the list is only unlocked.
    auto found = std::find(held.rbegin(), held.rend(), lock);
    // std::next(found).base() turns the reverse iterator into the forward iterator of the same
    // element.
    if (found != held.rend()) held.erase(std::next(found).base());
  }
  UnlockWord(lock);
}

KIRQL RaiseToDpc() {
  _KTHREAD &self = CurrentThread();
  KIRQL old = self.irql;
  // This never lowers the IRQL. A caller already above DISPATCH_LEVEL keeps its IRQL, and the
  // returned old value lets the matching release restore it unchanged.
  if (old < DISPATCH_LEVEL) self.irql = DISPATCH_LEVEL;
  return old;
}

}  // namespace

extern "C" {

KIRQL KeGetCurrentIrql() { return CurrentThread().irql; }

void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql) {
  _KTHREAD &self = CurrentThread();
  // Raising to a lower IRQL is fatal: the current and requested levels go into the bug check, and
  // the last parameter is 0 here and 1 in KeLowerIrql.
  if (newIrql < self.irql) KeBugCheckEx(0x9, self.irql, newIrql, 0, 0);
  *oldIrql = self.irql;
  self.irql = newIrql;
}

void KeLowerIrql(KIRQL newIrql) {
  _KTHREAD &self = CurrentThread();
  if (newIrql > self.irql) KeBugCheckEx(0x9, self.irql, newIrql, 0, 1);
  self.irql = newIrql;
}

KIRQL KeRaiseIrqlToDpcLevel() { return RaiseToDpc(); }

void KeInitializeSpinLock(PKSPIN_LOCK lock) { *lock = 0; }

KIRQL KeAcquireSpinLockRaiseToDpc(PKSPIN_LOCK lock) {
  KIRQL old = RaiseToDpc();
  Acquire(lock);
  return old;
}

void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL newIrql) {
  Release(lock);
  // The unlock comes before the IRQL drops, the reverse of the acquire order.
  KeLowerIrql(newIrql);
}

void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock) { Acquire(lock); }

void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock) { Release(lock); }

// The queue handle only records the lock and the saved IRQL. No per-waiter queue is built, and
// waiting uses the same futex word as a plain spin lock.
void KeAcquireInStackQueuedSpinLock(PKSPIN_LOCK lock, PKLOCK_QUEUE_HANDLE handle) {
  handle->OldIrql = RaiseToDpc();
  handle->LockQueue.Lock = lock;
  handle->LockQueue.Next = nullptr;
  Acquire(lock);
}

void KeReleaseInStackQueuedSpinLock(PKLOCK_QUEUE_HANDLE handle) {
  Release(handle->LockQueue.Lock);
  KeLowerIrql(handle->OldIrql);
}

void KeAcquireInStackQueuedSpinLockAtDpcLevel(PKSPIN_LOCK lock, PKLOCK_QUEUE_HANDLE handle) {
  handle->LockQueue.Lock = lock;
  handle->LockQueue.Next = nullptr;
  Acquire(lock);
}

void KeReleaseInStackQueuedSpinLockFromDpcLevel(PKLOCK_QUEUE_HANDLE handle) { Release(handle->LockQueue.Lock); }

void KeVerifyPagedCode(PCSTR routine) {
  // A paged routine above APC_LEVEL is only reported to the verifier, and execution continues.
  if (Verifier::Enabled() && CurrentThread().irql > APC_LEVEL)
    Runtime::Get().GetVerifier().Report(
        VerifierRule::PagedCallAtDispatch,
        std::string("paged routine ") + routine + " at IRQL " + std::to_string(CurrentThread().irql));
}

}  // extern "C"
