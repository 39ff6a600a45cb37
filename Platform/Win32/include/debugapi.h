// Debugger output. Text goes to a per-process capture that tests read through
// <platform/DebugOutput.h>, and to stderr when TAVRA_DEBUG_STDERR=1.
#pragma once

#include <winnt.h>

extern "C" {
WINBASEAPI void WINAPI OutputDebugStringA(LPCSTR text);
WINBASEAPI void WINAPI OutputDebugStringW(LPCWSTR text);
// No debugger ever attaches to a process of the emulated machine.
WINBASEAPI BOOL WINAPI IsDebuggerPresent();
}
