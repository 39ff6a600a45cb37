// The multimedia class scheduler: a thread joins a known task, sets its
// priority within it and leaves it, through its own handle only; the
// module offers the calls by name.
#include <windows.h>
#include <avrt.h>
#include <timeapi.h>

#include <gtest/gtest.h>

#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <functional>
#include <thread>
#include <vector>

#include <machine/MachineTest.h>
#include <platform/Scheduling.h>

namespace {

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
    SetLastError(0);
    EXPECT_EQ(AvSetMmThreadCharacteristicsA(c.task, c.index), nullptr) << c.task;
    EXPECT_EQ(GetLastError(), c.error) << c.task;
  }
  EXPECT_EQ(AvSetMmThreadCharacteristicsW(u"Games?", &index), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_TASK_NAME));
  EXPECT_EQ(platform::CurrentMmThreadClass().task, "");
}

TEST(Avrt, AThreadJoinsATaskSetsItsPriorityAndLeaves) {
  DWORD index = 0;
  HANDLE task = AvSetMmThreadCharacteristicsA("pro audio", &index);
  ASSERT_NE(task, nullptr);
  EXPECT_NE(index, 0u);
  EXPECT_EQ(platform::CurrentMmThreadClass().task, "Pro Audio");
  EXPECT_EQ(platform::CurrentMmThreadClass().priority, AVRT_PRIORITY_NORMAL);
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
  EXPECT_EQ(platform::CurrentMmThreadClass().priority, AVRT_PRIORITY_HIGH) << "refusals change nothing";

  // Another thread has no task of its own and cannot use this one's.
  std::thread([task] {
    EXPECT_EQ(platform::CurrentMmThreadClass().task, "");
    EXPECT_FALSE(AvSetMmThreadPriority(task, AVRT_PRIORITY_LOW));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(AvRevertMmThreadCharacteristics(task));
    DWORD own = 0;
    EXPECT_NE(AvSetMmThreadCharacteristicsW(u"Audio", &own), nullptr);
    EXPECT_EQ(platform::CurrentMmThreadClass().task, "Audio");
  }).join();
  EXPECT_EQ(platform::CurrentMmThreadClass().task, "Pro Audio");

  EXPECT_TRUE(AvRevertMmThreadCharacteristics(task));
  EXPECT_EQ(platform::CurrentMmThreadClass().task, "");
  EXPECT_FALSE(AvRevertMmThreadCharacteristics(task)) << "the handle is gone with the task";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(AvSetMmThreadPriority(task, AVRT_PRIORITY_HIGH));
}

TEST(Avrt, TimerPeriodRequestsAreCountedPerPeriod) {
  const UINT before = platform::TimerPeriodRequests(7);
  EXPECT_EQ(timeBeginPeriod(7), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(platform::TimerPeriodRequests(7), before + 1);
  EXPECT_EQ(timeEndPeriod(7), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(platform::TimerPeriodRequests(7), before);
}

using AvrtModuleTest = machine::MachineTest;

// Programs find the calls by name in the system module.
TEST_F(AvrtModuleTest, TheModuleOffersTheSchedulerCallsByName) {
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

// The host policy and level of a Linux thread (0: the caller); SCHED_OTHER
// reads as level 0.
std::pair<int, int> HostScheduling(pid_t tid = 0) {
  sched_param param{};
  sched_getparam(tid, &param);
  return {sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK, param.sched_priority};
}

// The CPUs a Linux thread (0: the caller) may run on.
std::vector<int> HostCpus(pid_t tid = 0) {
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(tid, sizeof set, &set);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

using SchedulingTest = machine::MachineTest;

std::string SchedulingLog(const std::string &root) {
  std::stringstream text;
  text << std::ifstream(root + "/Logs/scheduling.log").rdbuf();
  return text.str();
}

// Time-critical priority and the "Pro Audio" task run a thread real-time on
// the host where it allows it (the task above time-critical, one level per
// class priority) and on the machine's real-time CPU, each change logged
// with what the thread runs as; where the host refuses, the log says why and
// the thread stays ordinary. Leaving both makes it ordinary again, on the
// CPUs it had.
TEST_F(SchedulingTest, TimeCriticalAndProAudioThreadsRunRealTimeWhereTheHostAllows) {
  std::thread([&] {
    const std::string self = std::to_string(gettid());
    const std::vector<int> cpus = HostCpus();
    struct Step {
      const char *what;
      std::function<void()> ask;
      int level;  // the host level where it allows it
      const char *logged;
    };
    HANDLE task = nullptr;
    const Step steps[] = {
        {"time-critical", [] { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL); }, 30,
         "time-critical priority: "},
        {"Pro Audio",
         [&] {
           DWORD index = 0;
           task = AvSetMmThreadCharacteristicsA("Pro Audio", &index);
         },
         40, "Pro Audio task (class priority 0): "},
        {"class priority 2", [&] { AvSetMmThreadPriority(task, AVRT_PRIORITY_CRITICAL); }, 42,
         "Pro Audio task (class priority 2): "},
        {"task left", [&] { AvRevertMmThreadCharacteristics(task); }, 30, "time-critical priority: "},
        {"normal priority", [] { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL); }, 0,
         "ordinary priority: an ordinary thread"},
    };
    for (const Step &step : steps) {
      step.ask();
      const std::string log = SchedulingLog(root());
      const size_t line = log.rfind(" thread " + self + ": ");
      ASSERT_NE(line, std::string::npos) << step.what << "\n" << log;
      const std::string last = log.substr(line, log.find('\n', line) - line);
      EXPECT_NE(last.find(step.logged), std::string::npos) << step.what << ": " << last;
      const bool refused = last.find("an ordinary thread (") != std::string::npos;
      const bool realTime = step.level != 0 && !refused;
      EXPECT_EQ(HostScheduling(), std::make_pair(realTime ? SCHED_FIFO : SCHED_OTHER, realTime ? step.level : 0))
          << step.what << ": " << last;
      if (realTime) {
        EXPECT_NE(last.find("SCHED_FIFO " + std::to_string(step.level)), std::string::npos) << last;
      }
      if (realTime && cpus.size() > 1) {
        ASSERT_EQ(HostCpus().size(), 1u) << step.what;
        EXPECT_NE(last.find(" on CPU " + std::to_string(HostCpus()[0])), std::string::npos) << last;
      } else {
        EXPECT_EQ(HostCpus(), cpus) << step.what;
      }
    }
  }).join();
}

// A thread's handle raises another thread; a priority that changes nothing
// on the host adds no line.
TEST_F(SchedulingTest, AnotherThreadIsRaisedThroughItsHandle) {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE thread = CreateThread(
      nullptr, 0, [](LPVOID event) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(event), INFINITE); },
      release, 0, &id);
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(SchedulingLog(root()), "");
  ASSERT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL));
  const std::string log = SchedulingLog(root());
  EXPECT_NE(log.find(" thread " + std::to_string(id) + ": time-critical priority: "), std::string::npos) << log;
  const bool refused = log.find("an ordinary thread (") != std::string::npos;
  EXPECT_EQ(HostScheduling(static_cast<pid_t>(id)), std::make_pair(refused ? SCHED_OTHER : SCHED_FIFO, refused ? 0 : 30));
  EXPECT_EQ(HostScheduling(), std::make_pair(SCHED_OTHER, 0)) << "the caller is unchanged";
  SetEvent(release);
  EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  CloseHandle(thread);
  CloseHandle(release);
}

// Switched off, a time-critical thread stays ordinary and the log says so.
TEST_F(SchedulingTest, SwitchedOffAThreadStaysOrdinary) {
  setenv("TAVRA_REALTIME", "0", 1);
  std::thread([] { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL); }).join();
  unsetenv("TAVRA_REALTIME");
  EXPECT_NE(SchedulingLog(root()).find("time-critical priority: an ordinary thread (switched off (TAVRA_REALTIME=0))"),
            std::string::npos)
      << SchedulingLog(root());
}

}  // namespace
