// The performance counter, read from the machine's clock page.
#pragma once

#include <winnt.h>

extern "C" {
WINBASEAPI BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER *performanceCount);
WINBASEAPI BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER *frequency);
}
