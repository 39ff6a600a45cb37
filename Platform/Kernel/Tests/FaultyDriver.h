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
// A DPC that computes for 3 ms, every time it runs.
void LongDpc();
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
