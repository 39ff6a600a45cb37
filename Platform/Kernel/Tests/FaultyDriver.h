// A driver that makes each mistake the verifier looks for, one routine per
// mistake.
#pragma once

#include <wdm.h>

namespace FaultyDriver {

constexpr ULONG ContextTag = 0x78746343;  // "Cctx"
constexpr ULONG BufferTag = 0x66754242;   // "BBuf"

// Waits on an event while holding a spin lock.
void WaitUnderSpinLock();
// Runs paged code and allocates paged pool from a DPC.
void PagedWorkInDpc();
// Takes two locks in one order on one path and in the other order on another.
void InconsistentLockOrder();
// A DPC routine that computes for half as long again as the verifier's
// limit, every time it runs, raised above every ordinary thread meanwhile
// where the host allows it (as DPCs run on Windows): a busy host switching
// it out would make the run prove nothing.
void SpinningDpc(PKDPC dpc, PVOID context, PVOID argument1, PVOID argument2);
// Queues SpinningDpc once; the caller waits for the kernel to be idle.
void LongDpc();
// A DPC whose own work stays under the verifier's limit but whose thread is
// switched out: it moves to `cpu`, where a thread that never sleeps runs,
// and yields to it between pieces of its work, counting in `switches` the
// involuntary switches it saw. The caller waits for the kernel to be idle.
struct Preemption {
  int cpu;
  long switches;
};
void PreemptedDpc(Preemption *preemption);
// Uses the AVX registers without saving the extended processor state.
void AvxWithoutSave();
// Restores an outer extended-state save before the inner one.
void RestoreOutOfOrder();
// A DPC that saves the extended state and returns without restoring it.
void DpcKeepsExtendedState();
// Allocates a context and a buffer; on failure of the second it forgets the first.
NTSTATUS Initialize(PVOID *context, PVOID *buffer);
// Unload that frees the buffer but not the context.
void Unload(PVOID context, PVOID buffer);
// Sends a request to the lower device and deletes its own device without
// waiting for it.
void RemoveWithRequestOutstanding(PDRIVER_OBJECT driver, PDEVICE_OBJECT lower);

}  // namespace FaultyDriver
