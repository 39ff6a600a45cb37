// Recursive critical sections on a futex word, with the owner's thread id in
// OwningThread so that re-entry needs no atomic operation.
#include <synchapi.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <machine/Futex.h>

#include "TsanAnnotations.h"

namespace {

// The tag is the kernel thread id cast to a HANDLE, fetched once per thread and cached.
// OwningThread holds this tag, so the ownership checks cost no system call.
HANDLE CurrentThreadTag() {
  static thread_local const HANDLE tag = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(syscall(SYS_gettid)));
  return tag;
}

void FutexWait(LONG *word, LONG expected) {
  machine::FutexWait(word, static_cast<uint32_t>(expected), nullptr, machine::FutexScope::Process);
}

void FutexWakeOne(LONG *word) { machine::FutexWake(word, 1, machine::FutexScope::Process); }

// LockCount is 0 when free, 1 when held with no sleeper, and 2 when held and a thread may be
// sleeping. This only succeeds on the uncontended move from 0 to 1.
bool TryAcquire(LPCRITICAL_SECTION cs) {
  LONG expected = 0;
  return __atomic_compare_exchange_n(&cs->LockCount, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
}

// Under contention the word is swapped to 2, so the releasing thread knows to wake someone. A
// thread whose swap returns 0 owns the lock, though it is left at 2, which costs at most one spare
// wake. The futex sleeps only while the word is still 2.
void Acquire(LPCRITICAL_SECTION cs) {
  if (TryAcquire(cs)) return;
  while (__atomic_exchange_n(&cs->LockCount, 2, __ATOMIC_ACQUIRE) != 0) FutexWait(&cs->LockCount, 2);
}

// A relaxed load is enough here. Only the owner stores its own tag into OwningThread, so a thread
// can read back its own tag only while it owns the section.
bool OwnedByCaller(LPCRITICAL_SECTION cs) {
  return __atomic_load_n(&cs->OwningThread, __ATOMIC_RELAXED) == CurrentThreadTag();
}

void TakeOwnership(LPCRITICAL_SECTION cs) {
  __atomic_store_n(&cs->OwningThread, CurrentThreadTag(), __ATOMIC_RELAXED);
  cs->RecursionCount = 1;
}

}  // namespace

extern "C" {

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  *cs = CRITICAL_SECTION{};
  TSAN_MUTEX_CREATE(cs, __tsan_mutex_recursive);
}

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount) {
  InitializeCriticalSection(cs);
  cs->SpinCount = spinCount;
  return TRUE;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) {
  TSAN_MUTEX_PRE_LOCK(cs, 0);
  // Re-entry only bumps RecursionCount, since the owner is the only thread that touches it.
  if (OwnedByCaller(cs)) {
    ++cs->RecursionCount;
  } else {
    Acquire(cs);
    TakeOwnership(cs);
  }
  TSAN_MUTEX_POST_LOCK(cs, 0, 1);
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  TSAN_MUTEX_PRE_LOCK(cs, __tsan_mutex_try_lock);
  BOOL entered = TRUE;
  if (OwnedByCaller(cs))
    ++cs->RecursionCount;
  else if (TryAcquire(cs))
    TakeOwnership(cs);
  else
    entered = FALSE;
  TSAN_MUTEX_POST_LOCK(cs, entered ? __tsan_mutex_try_lock : __tsan_mutex_try_lock_failed, 1);
  return entered;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  TSAN_MUTEX_PRE_UNLOCK(cs, 0);
  // OwningThread is cleared before the lock word is released. Done the other way round, this store
  // could erase the tag of the next owner. A wake is sent only if the swap shows that a sleeper
  // may exist.
  if (--cs->RecursionCount == 0) {
    __atomic_store_n(&cs->OwningThread, nullptr, __ATOMIC_RELAXED);
    if (__atomic_exchange_n(&cs->LockCount, 0, __ATOMIC_RELEASE) == 2) FutexWakeOne(&cs->LockCount);
  }
  TSAN_MUTEX_POST_UNLOCK(cs, 0);
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) { TSAN_MUTEX_DESTROY(cs, 0); }
}
