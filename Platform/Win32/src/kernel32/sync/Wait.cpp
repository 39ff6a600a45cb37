// WaitForSingleObject and WaitForMultipleObjects (any or all), Sleep.
#include <synchapi.h>
#include <errhandlingapi.h>
#include <winerror.h>

#include <sched.h>
#include <time.h>

#include "Dispatcher.h"
#include "LatencyProbes.h"

using namespace win32;

extern "C" {

DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL waitAll, DWORD milliseconds) {
  // targets is a fixed array of MAXIMUM_WAIT_OBJECTS entries, so a larger count is refused before
  // it is filled.
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  HandleTarget targets[MAXIMUM_WAIT_OBJECTS];
  // Type None accepts any object type, but SYNCHRONIZE access is required; the first handle that
  // fails returns WAIT_FAILED with the error ResolveFor left.
  for (DWORD i = 0; i < count; ++i)
    if (!MachineLink::Get().ResolveFor(handles[i], machine::ObjectType::None, SYNCHRONIZE, targets[i]))
      return WAIT_FAILED;
  // Waiting for all of one object twice (by any two handles) is refused.
  for (DWORD i = 0; waitAll && i < count; ++i)
    for (DWORD j = 0; j < i; ++j)
      if (targets[i].slot == targets[j].slot) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
      }
  // outcome.index is a position in handles, which is added to the WAIT_ codes below.
  win32::WaitOutcome outcome = waitAll ? WaitAll(targets, count, milliseconds) : WaitAny(targets, count, milliseconds);
  if (outcome.result == WaitResult::Acquired || outcome.result == WaitResult::Abandoned)
    NoteWokenBy(*targets[outcome.index].slot);
  switch (outcome.result) {
    case WaitResult::Acquired:
      return WAIT_OBJECT_0 + outcome.index;
    case WaitResult::Abandoned:
      return WAIT_ABANDONED_0 + outcome.index;
    case WaitResult::TimedOut:
      return WAIT_TIMEOUT;
    // Any other outcome is reported as an invalid handle.
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
  }
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  // A single wait is a wait-any over one handle.
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

void WINAPI Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  // For example, 2500 ms becomes 2 s and 500000000 ns.
  timespec remaining{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
  // INFINITE becomes 2^40 seconds.
  if (milliseconds == INFINITE) remaining.tv_sec = static_cast<time_t>(1) << 40;
  // An interrupted nanosleep writes the unslept time back into remaining, so the loop sleeps only
  // the rest.
  while (nanosleep(&remaining, &remaining) != 0) {
  }
}
}
