// The multimedia class scheduler (avrt.dll, a system module programs load
// from the system folder and look up by name): a thread joins a task class
// ("Pro Audio", "Audio") and sets its priority within the class. The
// machine records class and priority on the thread, as SetThreadPriority
// records its priority; the host scheduler is not changed.
#pragma once

#include <winnt.h>

// winerror.h's code; declared here so that only the scheduler's users see
// it.
#ifndef ERROR_INVALID_TASK_NAME
#define ERROR_INVALID_TASK_NAME 1550L
#endif

typedef enum _AVRT_PRIORITY {
  AVRT_PRIORITY_VERYLOW = -2,
  AVRT_PRIORITY_LOW,
  AVRT_PRIORITY_NORMAL,
  AVRT_PRIORITY_HIGH,
  AVRT_PRIORITY_CRITICAL
} AVRT_PRIORITY,
    *PAVRT_PRIORITY;

extern "C" {
// The calling thread joins the task; a handle for the calls below, or null
// with ERROR_INVALID_TASK_NAME for a task the machine does not know and
// ERROR_INVALID_PARAMETER without a task index. The index is the task's
// index of the thread.
WINBASEAPI HANDLE WINAPI AvSetMmThreadCharacteristicsA(LPCSTR taskName, LPDWORD taskIndex);
WINBASEAPI HANDLE WINAPI AvSetMmThreadCharacteristicsW(LPCWSTR taskName, LPDWORD taskIndex);
// The calling thread's own task handle only: else ERROR_INVALID_HANDLE.
// A priority outside AVRT_PRIORITY_VERYLOW..CRITICAL: ERROR_INVALID_PARAMETER.
WINBASEAPI BOOL WINAPI AvSetMmThreadPriority(HANDLE avrtHandle, AVRT_PRIORITY priority);
// The thread leaves its task; the handle is no longer valid.
WINBASEAPI BOOL WINAPI AvRevertMmThreadCharacteristics(HANDLE avrtHandle);
}
