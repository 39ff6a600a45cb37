// System time and tick counts, read from the machine's clock page.
#pragma once

#include <winnt.h>

extern "C" {
WINBASEAPI DWORD WINAPI GetTickCount();
WINBASEAPI ULONGLONG WINAPI GetTickCount64();
WINBASEAPI void WINAPI GetSystemTime(LPSYSTEMTIME systemTime);
WINBASEAPI void WINAPI GetLocalTime(LPSYSTEMTIME localTime);
WINBASEAPI void WINAPI GetSystemTimeAsFileTime(LPFILETIME systemTimeAsFileTime);
}
