// Every clock of a program comes from its machine's clock page: the
// performance counter and tick counts from the boot instant, the system time
// from the boot's wall-clock instant plus the same elapsed time, so that all
// of them move together. The machine's time zone is UTC.
#include <sysinfoapi.h>
#include <profileapi.h>
#include <timezoneapi.h>
#include <timeapi.h>
#include <errhandlingapi.h>
#include <winerror.h>

#include <map>
#include <mutex>

#include <time.h>

#include <platform/Scheduling.h>

#include "MachineLink.h"

using namespace win32;

namespace {

// Used to join a timespec into one signed nanosecond count and to scale the performance counter.
// An int64 count of nanoseconds spans about 292 years.
constexpr int64_t kNsPerSecond = 1000000000;
// 100 ns units from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000;
// 134774 days times kUnitsPerDay equals 116444736000000000, which is exactly kUnixEpochAsFileTime.
// Date conversions shift by this day count, while SystemFileTime shifts by the unit constant.
constexpr int64_t kDaysFrom1601To1970 = 134774;
// 86400 seconds times 10,000,000 units of 100 ns each.
constexpr int64_t kUnitsPerDay = 864000000000;
// timeBeginPeriod accepts periods only in the range from kMinPeriod to kMaxPeriod; timeEndPeriod
// checks no range and only looks the period up.
constexpr UINT kMinPeriod = 1;
constexpr UINT kMaxPeriod = 1000000;

// The result of clock_gettime is not checked, so a failed read gives the zero-initialized value.
int64_t Now(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return int64_t{now.tv_sec} * kNsPerSecond + now.tv_nsec;
}

// A process outside any machine keeps a page of its own, booted at its
// first clock read.
const machine::ClockPage &Page() {
  // Reading the machine's page puts every process of the machine on one shared clock. Once this
  // process links to a machine, later reads come from that page instead of the process's own.
  if (const machine::ClockPage *page = MachineLink::Get().clockPage()) return *page;
  // Being a function-local static, this is built once, on the first call that reaches it. That
  // fixes the process's own boot instant, and both of its reference readings, at that moment.
  static const machine::ClockPage own{machine::kClockRealTime, 0, 10000000, Now(CLOCK_MONOTONIC), Now(CLOCK_REALTIME),
                                      {0}};
  return own;
}

int64_t ElapsedNs(const machine::ClockPage &page) {
  // In stepped mode, time moves only when a value is stored in steppedTime. That value counts 100
  // ns units, so multiplying by 100 gives nanoseconds. In every other mode, elapsed time is
  // monotonic time since the boot reading.
  if (page.mode == machine::kClockStepped) return page.steppedTime.load(std::memory_order_acquire) * 100;
  return Now(CLOCK_MONOTONIC) - page.bootMonotonicNs;
}

// Truncating division: for example, 2,500,000,000 ns elapsed gives 2500 ms.
ULONGLONG TickMs() { return static_cast<ULONGLONG>(ElapsedNs(Page()) / 1000000); }

int64_t SystemFileTime() {
  const machine::ClockPage &page = Page();
  // The boot's wall-clock reading plus elapsed time, divided by 100, gives 100 ns units since
  // 1970; adding the epoch offset moves them to 1601. For example, a boot reading of 0 with 0
  // elapsed yields exactly kUnixEpochAsFileTime.
  return (page.bootRealtimeNs + ElapsedNs(page)) / 100 + kUnixEpochAsFileTime;
}

// 1900 is not a leap year, because it is divisible by 100 but not by 400; 2000 is a leap year.
bool IsLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Indexes with month - 1, so the month must already lie between 1 and 12. SystemTimeToFileTime
  // ensures this by testing the month before its DaysInMonth call in the same || chain.
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Civil date of a day count since 1970-01-01 and back (proleptic Gregorian).
void CivilFromDays(int64_t days, int64_t &year, int &month, int &day) {
  // Moves day 0 to 0000-03-01, so each year ends with its leap day. Eras are 400-year cycles of
  // 146097 days, and negative counts round toward minus infinity.
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t dayOfEra = days - era * 146097;
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t shifted = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
  month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t yearOfEra = year - era * 400;
  int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// Expects a non-negative count; FileTimeToSystemTime rejects values that would turn negative as
// int64.
void ToSystemTime(int64_t fileTime, SYSTEMTIME &out) {
  int64_t days = fileTime / kUnitsPerDay;
  int64_t inDay = fileTime % kUnitsPerDay;
  int64_t year;
  int month, day;
  CivilFromDays(days - kDaysFrom1601To1970, year, month, day);
  out.wYear = static_cast<WORD>(year);
  out.wMonth = static_cast<WORD>(month);
  out.wDay = static_cast<WORD>(day);
  // Day 0 gives (0+1)%7 = 1, which is Monday in SYSTEMTIME numbering.
  out.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  // There are 36,000,000,000 units of 100 ns in an hour.
  out.wHour = static_cast<WORD>(inDay / 36000000000);
  out.wMinute = static_cast<WORD>(inDay / 600000000 % 60);
  out.wSecond = static_cast<WORD>(inDay / 10000000 % 60);
  out.wMilliseconds = static_cast<WORD>(inDay / 10000 % 1000);
}

// Guards the periods map, which timeBeginPeriod, timeEndPeriod and TimerPeriodRequests all share.
std::mutex periodsLock;
// Maps each period to its number of outstanding begin calls. A period is absent when its count is
// zero.
std::map<UINT, unsigned> periods;

}  // namespace

extern "C" {

// Truncating to 32 bits wraps the count to zero after about 49.7 days of elapsed time.
// GetTickCount64 does not wrap.
DWORD WINAPI GetTickCount() { return static_cast<DWORD>(TickMs()); }

ULONGLONG WINAPI GetTickCount64() { return TickMs(); }

DWORD WINAPI timeGetTime() { return static_cast<DWORD>(TickMs()); }

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER *frequency) {
  if (!frequency) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  frequency->QuadPart = Page().qpcFrequency;
  return TRUE;
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER *performanceCount) {
  if (!performanceCount) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  const machine::ClockPage &page = Page();
  // The product is computed in 128 bits because it overflows int64 quickly. At a frequency of
  // 10,000,000, the product passes 9.2e18 once more than about 922 seconds have elapsed.
  __int128 ticks = static_cast<__int128>(ElapsedNs(page)) * page.qpcFrequency / kNsPerSecond;
  performanceCount->QuadPart = static_cast<LONGLONG>(ticks);
  return TRUE;
}

void WINAPI GetSystemTimeAsFileTime(LPFILETIME systemTimeAsFileTime) {
  auto units = static_cast<uint64_t>(SystemFileTime());
  systemTimeAsFileTime->dwLowDateTime = static_cast<DWORD>(units);
  systemTimeAsFileTime->dwHighDateTime = static_cast<DWORD>(units >> 32);
}

void WINAPI GetSystemTime(LPSYSTEMTIME systemTime) { ToSystemTime(SystemFileTime(), *systemTime); }

void WINAPI GetLocalTime(LPSYSTEMTIME localTime) { ToSystemTime(SystemFileTime(), *localTime); }

BOOL WINAPI FileTimeToSystemTime(const FILETIME *fileTime, LPSYSTEMTIME systemTime) {
  uint64_t units = (uint64_t{fileTime->dwHighDateTime} << 32) | fileTime->dwLowDateTime;
  // Values with the top bit set would become negative as int64, so they are refused.
  if (units > 0x7FFFFFFFFFFFFFFFull) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ToSystemTime(static_cast<int64_t>(units), *systemTime);
  return TRUE;
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME *systemTime, LPFILETIME fileTime) {
  const SYSTEMTIME &t = *systemTime;
  // The || chain short-circuits, so DaysInMonth runs only after the month has been confirmed to be
  // between 1 and 12.
  if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
      t.wDay > DaysInMonth(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 ||
      t.wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int64_t days = DaysFromCivil(t.wYear, t.wMonth, t.wDay) + kDaysFrom1601To1970;
  int64_t units = days * kUnitsPerDay + ((int64_t{t.wHour} * 60 + t.wMinute) * 60 + t.wSecond) * 10000000 +
                  int64_t{t.wMilliseconds} * 10000;
  fileTime->dwLowDateTime = static_cast<DWORD>(units);
  fileTime->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(units) >> 32);
  return TRUE;
}

// The host's timers are fine-grained already; the requests are only counted
// so that an unmatched end is refused as on Windows.
MMRESULT WINAPI timeBeginPeriod(UINT period) {
  // Out-of-range periods are refused before the lock is taken and before the map is touched.
  if (period < kMinPeriod || period > kMaxPeriod) return TIMERR_NOCANDO;
  std::lock_guard<std::mutex> guard(periodsLock);
  ++periods[period];
  return TIMERR_NOERROR;
}

MMRESULT WINAPI timeEndPeriod(UINT period) {
  std::lock_guard<std::mutex> guard(periodsLock);
  auto found = periods.find(period);
  // An end call without a matching begin is refused here.
  if (found == periods.end()) return TIMERR_NOCANDO;
  // Erasing the entry at zero keeps the rule that an absent entry means no outstanding begin
  // calls.
  if (--found->second == 0) periods.erase(found);
  return TIMERR_NOERROR;
}
}

// Returns how many begin calls for this period are still outstanding, or 0 when there are none.
UINT platform::TimerPeriodRequests(UINT period) {
  std::lock_guard<std::mutex> guard(periodsLock);
  auto found = periods.find(period);
  return found == periods.end() ? 0 : found->second;
}
