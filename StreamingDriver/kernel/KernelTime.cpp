#include "KernelTime.h"

namespace {

// Splits the counter into 32-bit halves so that no product overflows 64 bits
// for any frequency below 2^32. A zero frequency converts to 0.
ULONGLONG Scale(ULONGLONG frequency, ULONGLONG counter, ULONGLONG scale) {
  if (frequency == 0) return 0;
  ULONGLONG high = counter >> 32, low = counter & 0xFFFFFFFF;
  ULONGLONG highScaled = high * scale;
  return ((highScaled / frequency) << 32) + (((highScaled % frequency) << 32) + low * scale) / frequency;
}

}  // namespace

void SleepMilliseconds(ULONG ms) {
  if (KeGetCurrentIrql() != PASSIVE_LEVEL) return;
  LARGE_INTEGER interval;
  interval.QuadPart = -static_cast<LONGLONG>(ms) * 10'000;
  KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

ULONGLONG QpcTo100ns(ULONGLONG frequency, ULONGLONG counter) { return Scale(frequency, counter, 10'000'000); }

ULONGLONG QpcToNanoseconds(ULONGLONG frequency, ULONGLONG counter) { return Scale(frequency, counter, 1'000'000'000); }

ULONGLONG QueryTime100ns() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
  return QpcTo100ns(static_cast<ULONGLONG>(frequency.QuadPart), static_cast<ULONGLONG>(counter.QuadPart));
}
