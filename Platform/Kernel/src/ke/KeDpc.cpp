/*
 * Lets drivers queue deferred procedure calls. Initialisation fills the DPC's fields, while
 * insert, remove and flush each take the scheduler lock and pass the work to the runtime's DPC
 * queue. KeFlushQueuedDpcs hands its lock guard to the queue's Flush.
 */
#include "Runtime.h"

using namespace Kernel;

extern "C" {

void KeInitializeDpc(PRKDPC dpc, PKDEFERRED_ROUTINE routine, PVOID context) {
  dpc->Type = 0x13;
  dpc->Importance = MediumImportance;
  dpc->Number = 0;
  dpc->DpcListEntry.Next = nullptr;
  dpc->ProcessorHistory = 0;
  dpc->DeferredRoutine = routine;
  dpc->DeferredContext = context;
  dpc->SystemArgument1 = dpc->SystemArgument2 = nullptr;
  dpc->DpcData = nullptr;
}

// The queue's Insert result is returned as is.
BOOLEAN KeInsertQueueDpc(PRKDPC dpc, PVOID argument1, PVOID argument2) {
  Runtime &runtime = Runtime::Get();
  std::lock_guard guard(runtime.Sched().Lock());
  return runtime.Dpcs().Insert(dpc, argument1, argument2);
}

BOOLEAN KeRemoveQueueDpc(PRKDPC dpc) {
  Runtime &runtime = Runtime::Get();
  std::lock_guard guard(runtime.Sched().Lock());
  return runtime.Dpcs().Remove(dpc);
}

// Sets the field without taking the scheduler lock.
void KeSetImportanceDpc(PRKDPC dpc, KDPC_IMPORTANCE importance) { dpc->Importance = static_cast<UCHAR>(importance); }

ULONG KeGetCurrentProcessorNumber() { return CurrentThread().processor; }

// Passes the guard itself, so Flush can work with the lock while it waits for queued DPCs.
void KeFlushQueuedDpcs() {
  Runtime &runtime = Runtime::Get();
  Scheduler::Guard guard(runtime.Sched().Lock());
  runtime.Dpcs().Flush(guard);
}

}  // extern "C"
