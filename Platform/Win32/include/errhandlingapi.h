// The per-thread last-error value.
#pragma once

#include <winnt.h>

extern "C" {
WINBASEAPI DWORD WINAPI GetLastError();
WINBASEAPI void WINAPI SetLastError(DWORD error);
}
