// The multimedia class scheduler: a thread joins a known task, sets its
// priority within it and leaves it, through its own handle only; the
// module offers the calls by name.
#include <windows.h>
#include <avrt.h>
#include <timeapi.h>

#include <gtest/gtest.h>

#include <thread>

#include <machine/MachineTest.h>
#include <platform/Scheduling.h>

namespace {

// Each refusal returns a null handle and sets a specific error: an unknown or empty task name
// gives ERROR_INVALID_TASK_NAME, while a known name with no index pointer gives
// ERROR_INVALID_PARAMETER.
TEST(Avrt, RefusesUnknownTasksAndAMissingIndex) {
  DWORD index = 0;
  struct Case {
    const char *task;
    LPDWORD index;
    DWORD error;
  } cases[] = {{"Studio", &index, ERROR_INVALID_TASK_NAME},
               {"", &index, ERROR_INVALID_TASK_NAME},
               {"Pro Audio", nullptr, ERROR_INVALID_PARAMETER}};
  for (const Case &c : cases) {
    // Clearing the error first shows that the call itself set the error checked next.
    SetLastError(0);
    EXPECT_EQ(AvSetMmThreadCharacteristicsA(c.task, c.index), nullptr) << c.task;
    EXPECT_EQ(GetLastError(), c.error) << c.task;
  }
  // The wide form refuses an unknown name in the same way, and after all these refusals the thread
  // still has no class, so a failed join leaves nothing behind.
  EXPECT_EQ(AvSetMmThreadCharacteristicsW(u"Games?", &index), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_TASK_NAME));
  EXPECT_EQ(platform::CurrentMmThreadClass().task, "");
}

TEST(Avrt, AThreadJoinsATaskSetsItsPriorityAndLeaves) {
  DWORD index = 0;
  // The lowercase "pro audio" is accepted and reported as "Pro Audio", so task names match without
  // regard to case; a join starts at normal priority and fills in a nonzero index.
  HANDLE task = AvSetMmThreadCharacteristicsA("pro audio", &index);
  ASSERT_NE(task, nullptr);
  EXPECT_NE(index, 0u);
  EXPECT_EQ(platform::CurrentMmThreadClass().task, "Pro Audio");
  EXPECT_EQ(platform::CurrentMmThreadClass().priority, AVRT_PRIORITY_NORMAL);
  // The three named levels are accepted, while 3 and -3 lie outside the range of named levels and
  // are refused with ERROR_INVALID_PARAMETER.
  struct Case {
    int priority;
    BOOL accepted;
  } cases[] = {{AVRT_PRIORITY_VERYLOW, TRUE}, {AVRT_PRIORITY_CRITICAL, TRUE}, {AVRT_PRIORITY_HIGH, TRUE},
               {3, FALSE},  {-3, FALSE}};
  for (const Case &c : cases) {
    SetLastError(0);
    EXPECT_EQ(AvSetMmThreadPriority(task, static_cast<AVRT_PRIORITY>(c.priority)), c.accepted) << c.priority;
    if (!c.accepted) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
  }
  // HIGH was the last accepted level, so the two refused values that follow it left it in place.
  EXPECT_EQ(platform::CurrentMmThreadClass().priority, AVRT_PRIORITY_HIGH) << "refusals change nothing";

  // Another thread has no task of its own and cannot use this one's.
  std::thread([task] {
    // The handle works only on the thread that joined: another thread gets ERROR_INVALID_HANDLE
    // and cannot revert it, yet it can still join a task of its own.
    EXPECT_EQ(platform::CurrentMmThreadClass().task, "");
    EXPECT_FALSE(AvSetMmThreadPriority(task, AVRT_PRIORITY_LOW));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(AvRevertMmThreadCharacteristics(task));
    DWORD own = 0;
    EXPECT_NE(AvSetMmThreadCharacteristicsW(u"Audio", &own), nullptr);
    EXPECT_EQ(platform::CurrentMmThreadClass().task, "Audio");
  }).join();
  // The other thread's join of "Audio" left this thread's class as it was.
  EXPECT_EQ(platform::CurrentMmThreadClass().task, "Pro Audio");

  // Reverting clears the class and ends the handle, so later reverts or priority changes through
  // it fail.
  EXPECT_TRUE(AvRevertMmThreadCharacteristics(task));
  EXPECT_EQ(platform::CurrentMmThreadClass().task, "");
  EXPECT_FALSE(AvRevertMmThreadCharacteristics(task)) << "the handle is gone with the task";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(AvSetMmThreadPriority(task, AVRT_PRIORITY_HIGH));
}

TEST(Avrt, TimerPeriodRequestsAreCountedPerPeriod) {
  // Comparing against the count read first keeps the check valid whatever requests for period 7
  // already exist.
  const UINT before = platform::TimerPeriodRequests(7);
  EXPECT_EQ(timeBeginPeriod(7), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(platform::TimerPeriodRequests(7), before + 1);
  EXPECT_EQ(timeEndPeriod(7), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(platform::TimerPeriodRequests(7), before);
}

using AvrtModuleTest = machine::MachineTest;

// Programs find the calls by name in the system module.
TEST_F(AvrtModuleTest, TheModuleOffersTheSchedulerCallsByName) {
  // Lookups by name must return the very functions this test links against, and a call the module
  // lacks yields null with ERROR_PROC_NOT_FOUND.
  HMODULE avrt = LoadLibraryA("avrt.dll");
  ASSERT_NE(avrt, nullptr);
  EXPECT_EQ(GetProcAddress(avrt, "AvSetMmThreadCharacteristicsA"),
            reinterpret_cast<FARPROC>(&AvSetMmThreadCharacteristicsA));
  EXPECT_EQ(GetProcAddress(avrt, "AvSetMmThreadCharacteristicsW"),
            reinterpret_cast<FARPROC>(&AvSetMmThreadCharacteristicsW));
  EXPECT_EQ(GetProcAddress(avrt, "AvSetMmThreadPriority"), reinterpret_cast<FARPROC>(&AvSetMmThreadPriority));
  EXPECT_EQ(GetProcAddress(avrt, "AvRevertMmThreadCharacteristics"),
            reinterpret_cast<FARPROC>(&AvRevertMmThreadCharacteristics));
  EXPECT_EQ(GetProcAddress(avrt, "AvQuerySystemResponsiveness"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  FreeLibrary(avrt);
}

}  // namespace
