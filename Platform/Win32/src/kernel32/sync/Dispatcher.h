// Waiting on and signalling dispatcher objects in the shared arena. A wait
// takes the lowest-indexed object that is signalled (consuming an auto-reset
// event or acquiring a mutex) and sleeps with futex_waitv otherwise.
#pragma once

#include <winnt.h>

#include <machine/Arena.h>

#include "MachineLink.h"

namespace win32 {

enum class WaitResult { Acquired, Abandoned, TimedOut, Failed };

struct WaitOutcome {
  WaitResult result;
  DWORD index;
};

WaitOutcome WaitAny(const HandleTarget *targets, DWORD count, DWORD milliseconds);
// Waits until every object is available at once and takes them all.
WaitOutcome WaitAll(const HandleTarget *targets, DWORD count, DWORD milliseconds);

// Sets the word and wakes the waiters, with the release edge ThreadSanitizer
// needs to see across the wait.
void Signal(machine::DispatcherSlot *slot, uint32_t word);

DWORD CurrentThreadId();

// Mutexes the calling thread owns; abandoned when the thread ends.
void NoteMutexOwned(machine::DispatcherSlot *slot);
void NoteMutexReleased(machine::DispatcherSlot *slot);
void AbandonOwnedMutexes();

}  // namespace win32
