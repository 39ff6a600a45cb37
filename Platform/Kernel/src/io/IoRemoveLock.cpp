// Remove locks: a count with a bias of one; release-and-wait drops the bias
// and the caller's reference and waits for the count to reach zero.
#include "Runtime.h"

extern "C" {

void IoInitializeRemoveLockEx(PIO_REMOVE_LOCK lock, ULONG, ULONG, ULONG, ULONG) {
  lock->Common.Removed = FALSE;
  lock->Common.IoCount = 1;
  KeInitializeEvent(&lock->Common.RemoveEvent, NotificationEvent, FALSE);
}

NTSTATUS IoAcquireRemoveLockEx(PIO_REMOVE_LOCK lock, PVOID, PCSTR, ULONG, ULONG) {
  InterlockedIncrement(&lock->Common.IoCount);
  if (!__atomic_load_n(&lock->Common.Removed, __ATOMIC_SEQ_CST)) return STATUS_SUCCESS;
  if (InterlockedDecrement(&lock->Common.IoCount) == 0) KeSetEvent(&lock->Common.RemoveEvent, 0, FALSE);
  return STATUS_DELETE_PENDING;
}

void IoReleaseRemoveLockEx(PIO_REMOVE_LOCK lock, PVOID, ULONG) {
  LONG count = InterlockedDecrement(&lock->Common.IoCount);
  if (count < 0) KeBugCheckEx(0xCA, reinterpret_cast<ULONG_PTR>(lock), static_cast<ULONG_PTR>(count), 0, 0);
  if (count == 0) KeSetEvent(&lock->Common.RemoveEvent, 0, FALSE);
}

void IoReleaseRemoveLockAndWaitEx(PIO_REMOVE_LOCK lock, PVOID, ULONG) {
  PAGED_CODE();
  __atomic_store_n(&lock->Common.Removed, TRUE, __ATOMIC_SEQ_CST);
  InterlockedDecrement(&lock->Common.IoCount);
  if (InterlockedDecrement(&lock->Common.IoCount) > 0)
    KeWaitForSingleObject(&lock->Common.RemoveEvent, Executive, KernelMode, FALSE, nullptr);
}

}  // extern "C"
