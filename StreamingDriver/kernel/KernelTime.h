// Kernel-time helpers: a millisecond sleep and performance-counter
// conversions that cannot overflow.
#pragma once

#include <wdm.h>

void SleepMilliseconds(ULONG ms);
ULONGLONG QpcTo100ns(ULONGLONG frequency, ULONGLONG counter);
ULONGLONG QpcToNanoseconds(ULONGLONG frequency, ULONGLONG counter);
// The performance counter now, in 100 ns units.
ULONGLONG QueryTime100ns();
