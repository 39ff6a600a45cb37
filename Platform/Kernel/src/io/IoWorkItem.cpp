/*
 * Runs a driver routine on a worker thread on behalf of a device, using a small pool-allocated
 * item that remembers the device and whether it is queued. IoQueueWorkItem marks the item queued
 * under the scheduler lock, and the worker clears that mark before calling the routine.
 * IoFreeWorkItem refuses a queued item, so an item is freed only while no queued run is waiting on
 * it.
 */
#include "Runtime.h"

using namespace Kernel;

struct _IO_WORKITEM {
  PDEVICE_OBJECT device;
  bool queued;
};

extern "C" {

PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT device) {
  auto *item =
      static_cast<PIO_WORKITEM>(Runtime::Get().GetPool().Allocate(NonPagedPool, sizeof(_IO_WORKITEM), WorkItemTag));
  if (item != nullptr) *item = {device, false};
  return item;
}

void IoFreeWorkItem(PIO_WORKITEM item) {
  // Freeing an item that is still queued is bug check 0xE4 with first argument 0.
  if (item->queued) KeBugCheckEx(0xE4, 0, reinterpret_cast<ULONG_PTR>(item), 0, 0);
  Runtime::Get().GetPool().Free(item, WorkItemTag);
}

// The routine may free or re-queue its item, so the item is released before
// the routine runs.
void IoQueueWorkItem(PIO_WORKITEM item, PIO_WORKITEM_ROUTINE routine, WORK_QUEUE_TYPE, PVOID context) {
  Runtime &runtime = Runtime::Get();
  std::lock_guard guard(runtime.Sched().Lock());
  // Queuing an item twice before it runs is bug check 0xE4 with first argument 1.
  if (item->queued) KeBugCheckEx(0xE4, 1, reinterpret_cast<ULONG_PTR>(item), 0, 0);
  item->queued = true;
  runtime.Workers().Queue([&runtime, item, routine, context] {
    PDEVICE_OBJECT device;
    {
      std::lock_guard locked(runtime.Sched().Lock());
      item->queued = false;
      device = item->device;
    }
    routine(device, context);
    // The routine must return at PASSIVE_LEVEL, or bug check 0xE1 follows.
    if (CurrentThread().irql != PASSIVE_LEVEL)
      KeBugCheckEx(0xE1, reinterpret_cast<ULONG_PTR>(routine), CurrentThread().irql, 0, 0);
  });
}

}  // extern "C"
