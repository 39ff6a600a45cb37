// Conversions between FILETIME (100 ns units since 1601-01-01 UTC) and
// SYSTEMTIME.
#pragma once

#include <winnt.h>

extern "C" {
WINBASEAPI BOOL WINAPI FileTimeToSystemTime(const FILETIME *fileTime, LPSYSTEMTIME systemTime);
WINBASEAPI BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME *systemTime, LPFILETIME fileTime);
}
