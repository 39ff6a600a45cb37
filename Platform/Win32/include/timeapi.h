// The multimedia timer's time and resolution requests.
#pragma once

#include <winnt.h>

typedef UINT MMRESULT;

#define TIMERR_NOERROR 0
#define TIMERR_BASE 96
#define TIMERR_NOCANDO (TIMERR_BASE + 1)

extern "C" {
WINBASEAPI DWORD WINAPI timeGetTime();
WINBASEAPI MMRESULT WINAPI timeBeginPeriod(UINT period);
WINBASEAPI MMRESULT WINAPI timeEndPeriod(UINT period);
}
