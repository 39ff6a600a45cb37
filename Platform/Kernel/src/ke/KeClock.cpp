// Every clock the driver reads derives from the one kernel clock.
#include "Runtime.h"

using namespace Kernel;

extern "C" {

LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER frequency) {
  Clock &clock = Runtime::Get().GetClock();
  if (frequency != nullptr) frequency->QuadPart = clock.QpcFrequency();
  LARGE_INTEGER counter;
  counter.QuadPart = static_cast<LONGLONG>(static_cast<__int128>(clock.Now()) * clock.QpcFrequency() / 10'000'000);
  return counter;
}

void KeQueryTickCount(PLARGE_INTEGER tickCount) {
  tickCount->QuadPart = Runtime::Get().GetClock().Now() / Clock::TimeIncrement;
}

ULONG KeQueryTimeIncrement() { return Clock::TimeIncrement; }

ULONGLONG KeQueryInterruptTime() { return static_cast<ULONGLONG>(Runtime::Get().GetClock().Now()); }

void KeQuerySystemTime(PLARGE_INTEGER currentTime) {
  Clock &clock = Runtime::Get().GetClock();
  currentTime->QuadPart = clock.SystemTimeAtZero() + clock.Now();
}

// The system tick is already 1 ms; requests are only counted.
ULONG ExSetTimerResolution(ULONG, BOOLEAN setResolution) {
  Runtime::Get().TimerResolutionRequests() += setResolution ? 1 : -1;
  return Clock::TimeIncrement;
}

}  // extern "C"
