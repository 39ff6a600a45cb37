// The time functions: FILETIME and SYSTEMTIME conversions against known
// instants, and the clocks read from the machine's clock page.
#include <windows.h>

#include <machine/MachineTest.h>

#include <ctime>

namespace {

// Fields go in SYSTEMTIME's order, where the day of week comes between month and day; here it is
// the last parameter and defaults to 0.
SYSTEMTIME Date(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0, WORD ms = 0,
                WORD dayOfWeek = 0) {
  return SYSTEMTIME{year, month, dayOfWeek, day, hour, minute, second, ms};
}

// A FILETIME counts 100-nanosecond units from 1601-01-01 UTC in two 32-bit halves, the high half
// on top in the 64-bit value.
uint64_t Units(const FILETIME &time) { return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime; }

FILETIME FromUnits(uint64_t units) { return FILETIME{static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)}; }

// Each case pairs a date with its units and with the weekday FileTimeToSystemTime fills in, 0
// being Sunday: 1970-01-01 is 11,644,473,600 seconds after 1601, times 10,000,000 units, and fell
// on a Thursday (4).
TEST(Time, ConvertsBetweenFileTimeAndSystemTime) {
  struct Case {
    SYSTEMTIME date;
    uint64_t units;
    WORD dayOfWeek;
  } cases[] = {
      {Date(1601, 1, 1), 0, 1},
      {Date(1970, 1, 1), 116444736000000000ull, 4},
      {Date(2000, 2, 29, 23, 59, 59, 999), 125963423999990000ull, 2},
      {Date(2026, 12, 12, 20, 0, 0, 5), 134415792000050000ull, 6},
      {Date(30827, 12, 31, 23, 59, 59, 999), 0x7FFF35F4F06C58F0ull, 5},
  };
  for (const Case &c : cases) {
    FILETIME time{};
    ASSERT_TRUE(SystemTimeToFileTime(&c.date, &time)) << c.date.wYear;
    EXPECT_EQ(Units(time), c.units) << c.date.wYear;
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&time, &back));
    SYSTEMTIME expected = c.date;
    expected.wDayOfWeek = c.dayOfWeek;
    EXPECT_EQ(std::memcmp(&back, &expected, sizeof(back)), 0) << c.date.wYear;
  }
}

// One fault each: before 1601, 29 February 1900 (a century year not divisible by 400 is no leap
// year), month 13, 31 April, day 0, hour 24, minute 60, second 60, 1000 ms, and a year past 30827.
TEST(Time, RefusesInvalidTimes) {
  const SYSTEMTIME invalid[] = {Date(1600, 12, 31),      Date(1900, 2, 29),          Date(2001, 13, 1),
                                Date(2001, 4, 31),       Date(2001, 1, 0),           Date(2001, 1, 1, 24),
                                Date(2001, 1, 1, 0, 60), Date(2001, 1, 1, 0, 0, 60), Date(2001, 1, 1, 0, 0, 0, 1000),
                                Date(30828, 1, 1)};
  for (const SYSTEMTIME &date : invalid) {
    FILETIME time{};
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&date, &time)) << date.wYear << "-" << date.wMonth << "-" << date.wDay;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // A FILETIME with the top bit set does not convert either.
  FILETIME tooLate = FromUnits(0x8000000000000000ull);
  SYSTEMTIME out{};
  EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &out));
}

// Periods must pair: period 0 and ending a period never begun are refused; two begins of 1 ms
// allow two ends, and a third end fails.
TEST(Time, AcceptsMatchedTimerPeriods) {
  EXPECT_EQ(timeBeginPeriod(0), static_cast<MMRESULT>(TIMERR_NOCANDO));
  EXPECT_EQ(timeEndPeriod(3), static_cast<MMRESULT>(TIMERR_NOCANDO));
  EXPECT_EQ(timeBeginPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeBeginPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeEndPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeEndPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeEndPeriod(1), static_cast<MMRESULT>(TIMERR_NOCANDO));
}

using MachineClockTest = machine::MachineTest;

TEST_F(MachineClockTest, ClocksComeFromTheMachinesClockPage) {
  LARGE_INTEGER frequency{}, before{}, after{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency.QuadPart, 10000000);
  ASSERT_TRUE(QueryPerformanceCounter(&before));
  ULONGLONG ticks = GetTickCount64();
  Sleep(20);
  ASSERT_TRUE(QueryPerformanceCounter(&after));
  // The machine booted just now: the counters count from its boot.
  EXPECT_LT(ticks, 60000u);
  // 20 ms at 10,000,000 ticks per second is at least 200,000 ticks.
  EXPECT_GE(after.QuadPart - before.QuadPart, 20 * frequency.QuadPart / 1000);
  EXPECT_GE(GetTickCount64(), ticks + 20);
  // Both count the same milliseconds: the multimedia time read between two
  // tick counts lies between them (unsigned differences survive a wrap).
  const DWORD tickBefore = GetTickCount();
  const DWORD multimedia = timeGetTime();
  const DWORD tickAfter = GetTickCount();
  EXPECT_LE(multimedia - tickBefore, tickAfter - tickBefore);

  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // std::time counts seconds from 1970; times 10,000,000 plus the 1970 offset in units gives the
  // host's FILETIME, which the machine must match within 5 seconds.
  int64_t hostUnits = static_cast<int64_t>(std::time(nullptr)) * 10000000 + 116444736000000000;
  EXPECT_LT(std::llabs(static_cast<int64_t>(Units(now)) - hostUnits), 5 * 10000000);
  SYSTEMTIME utc{}, local{};
  GetSystemTime(&utc);
  GetLocalTime(&local);
  EXPECT_EQ(utc.wYear, local.wYear);
  EXPECT_EQ(utc.wHour, local.wHour);
}

}  // namespace
