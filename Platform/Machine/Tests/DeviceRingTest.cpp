// A synchronous device handle's request ring (<machine/DeviceRing.h>) at its
// edges, in the kernel's real-time, several-CPU and stepped modes: a full
// ring falls back to the daemon's loop and loses nothing, cancels and closes
// reach what the ring holds, a client killed with requests in its ring
// leaves nothing behind, garbage written into the ring hurts only the
// writer, and each request runs at its issuer's current level.
#include "Devices/DeviceFixture.h"
#include "Devices/PeriodClient.h"

#include <windows.h>
#include <win32/machine.h>

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <avrt.h>
#include <sched.h>

#include <machine/DeviceRing.h>
#include <machine/Futex.h>

namespace {

enum class KernelMode { RealTime, SeveralCpus, Stepped };

class DeviceRingTest : public DeviceFixture, public ::testing::WithParamInterface<KernelMode> {
 protected:
  std::optional<machine::MachineConfig> BootConfig() const override {
    machine::MachineConfig config;
    config.kernelStepped = GetParam() == KernelMode::Stepped;
    config.kernelMultiCpu = GetParam() == KernelMode::SeveralCpus;
    return config;
  }

  // A synchronous handle whose ring is attached (its second request).
  HANDLE OpenWithRing() {
    HANDLE device = Open();
    if (device == INVALID_HANDLE_VALUE) return device;
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(Echo(device, "attach"));
    EXPECT_NE(TavraDeviceRing(device), nullptr);
    return device;
  }

  static bool Echo(HANDLE device, const std::string &text) {
    char output[32] = {};
    DWORD returned = 0;
    return Control(device, IOCTL_TEST_ECHO, text.data(), static_cast<DWORD>(text.size()), output, sizeof output,
                   &returned) &&
           std::string(output, returned) == text;
  }

  // Holds the handle's ring worker inside the device's dispatch routine
  // until Release: what is posted meanwhile stays in the ring.
  std::future<bool> HoldInDispatch(HANDLE device) {
    static const TestWait wait{600'000, 0};
    auto held =
        std::async(std::launch::async, [device] { return Control(device, IOCTL_TEST_WAIT, &wait, sizeof wait); });
    EXPECT_TRUE(WaitForStat(&TestStats::waiting, 1));
    return held;
  }

  bool Release() {
    HANDLE control = Open();
    bool released = Control(control, IOCTL_TEST_RELEASE);
    CloseHandle(control);
    return released;
  }

  std::future<DWORD> EchoInTheRing(HANDLE device, LONG waiting) {
    auto echo =
        std::async(std::launch::async, [device] { return Echo(device, "in the ring") ? DWORD{0} : GetLastError(); });
    EXPECT_TRUE(machine::WaitUntil([&] { return TavraDeviceRingWaiting(device) == waiting; }));
    return echo;
  }

  std::string DeviceLog() {
    std::stringstream text;
    text << std::ifstream(root() + "/Logs/device-io.log").rdbuf();
    return text.str();
  }
};

// 40 threads post while the ring's worker is held in a dispatch routine:
// the first 32 fill the ring, the rest go through the loop (which takes the
// ring's entries first); every one is served with its own bytes.
TEST_P(DeviceRingTest, AFullRingFallsBackToTheLoopAndLosesNothing) {
  HANDLE device = OpenWithRing();
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  std::future<bool> held = HoldInDispatch(device);
  std::vector<std::future<bool>> echoes;
  for (int i = 0; i < 40; ++i)
    echoes.push_back(std::async(std::launch::async, [device, i] { return Echo(device, "echo " + std::to_string(i)); }));
  // Every echo has been posted: into the file's queue, or into the ring
  // (where those after the last fallback wait for the worker).
  ASSERT_TRUE(machine::WaitUntil([&] {
    return machine().DeviceCounts()->requests + TavraDeviceRingWaiting(device) == 41u;
  })) << machine().DeviceCounts()->requests << " requests, " << TavraDeviceRingWaiting(device) << " in the ring";
  ASSERT_TRUE(Release());
  EXPECT_TRUE(held.get());
  for (auto &echo : echoes) EXPECT_TRUE(echo.get());
  CloseHandle(device);
  EXPECT_TRUE(CountsReturnTo({0, 0, 0, 0, 1, 1}));
}

// A request still in the ring is reached by CancelIoEx from another thread,
// not by that thread's CancelIo, as one queued behind a synchronous
// handle's busy file is.
TEST_P(DeviceRingTest, CancelIoExReachesARequestInTheRing) {
  HANDLE device = OpenWithRing();
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  std::future<bool> held = HoldInDispatch(device);
  std::future<DWORD> echo = EchoInTheRing(device, 1);
  EXPECT_TRUE(CancelIo(device));
  EXPECT_EQ(echo.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_TRUE(CancelIoEx(device, nullptr));
  ASSERT_EQ(echo.wait_for(machine::kWaitBound), std::future_status::ready);
  EXPECT_EQ(echo.get(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  ASSERT_TRUE(Release());
  held.get();
  EXPECT_TRUE(Echo(device, "after the cancel"));
  CloseHandle(device);
  EXPECT_TRUE(CountsReturnTo({0, 0, 0, 0, 1, 1}));
}

// The last close cancels what the ring holds, as it cancels what is queued.
TEST_P(DeviceRingTest, TheLastCloseCancelsWhatTheRingHolds) {
  HANDLE device = OpenWithRing();
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  std::future<bool> held = HoldInDispatch(device);
  std::future<DWORD> echo = EchoInTheRing(device, 1);
  EXPECT_TRUE(CloseHandle(device));
  ASSERT_EQ(echo.wait_for(machine::kWaitBound), std::future_status::ready);
  EXPECT_EQ(echo.get(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  ASSERT_TRUE(Release());
  held.get();
  EXPECT_TRUE(CountsReturnTo({0, 0, 0, 0, 1, 1}));
  auto stats = Stats();
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->opens - 1, stats->cleanups);
  EXPECT_EQ(stats->cleanups, stats->closes);
}

// A client killed with one request in a dispatch routine and two in its
// ring: the rundown cancels the ring's, the file is cleaned up and closed
// once the dispatch returns, and nothing stays held.
TEST_P(DeviceRingTest, AClientKilledWithRequestsInItsRingLeavesNothing) {
  ASSERT_TRUE(Stats());  // this process's requestor is part of the baseline
  ASSERT_TRUE(CountsReturnTo({0, 0, 0, 0, 1, 1}));
  auto baseline = machine().DeviceCounts();
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"DeviceRingTestReady");
  ASSERT_NE(ready, nullptr);
  PROCESS_INFORMATION client = Start(u"\"" + std::u16string(kClient) + u"\" " + path_ + u" ring");
  ASSERT_EQ(WaitForSingleObject(ready, machine::kWaitBoundMs), WAIT_OBJECT_0);
  ASSERT_TRUE(TerminateProcess(client.hProcess, 1));
  EXPECT_EQ(Finish(client), 1u);
  ASSERT_TRUE(Release());
  EXPECT_TRUE(CountsReturnTo(*baseline));
  auto stats = Stats();
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->opens - 1, stats->cleanups);
  EXPECT_EQ(stats->cleanups, stats->closes);
  CloseHandle(ready);
}

// Garbage in this process's own ring: the daemon drops what it cannot
// answer, gives up a ring that claims more than it holds, and goes on
// serving everyone else; the handle still closes cleanly.
TEST_P(DeviceRingTest, GarbageInTheRingHurtsOnlyTheWriter) {
  struct Case {
    const char *what;
    uint64_t block;
    uint32_t inputLength;
    uint32_t extraPosted;
    const char *logged;
  } cases[] = {
      {"a block outside the heap", uint64_t{1} << 40, 0, 1, "ring entry dropped"},
      {"a block in the heap's header", 64, 0, 1, "ring entry dropped"},
      {"a length past the heap", 8192, 0xFFFFFFF0u, 1, "ring entry dropped"},
      {"more posted than the ring holds", 8192, 0, 1000, "ring given up"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE device = OpenWithRing();
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    machine::DeviceRing *ring = TavraDeviceRing(device);
    ASSERT_NE(ring, nullptr);
    uint32_t posted = ring->posted.load();
    machine::DeviceRingEntry &entry = ring->entries[posted % machine::kDeviceRingEntries];
    entry = {c.block, IOCTL_TEST_ECHO, c.inputLength, 16, GetCurrentThreadId(), 0, 0, 0};
    ring->posted.store(posted + c.extraPosted);
    machine::FutexWakeAll(&ring->posted);
    ASSERT_TRUE(machine::WaitUntil([&] { return DeviceLog().find(c.logged) != std::string::npos; })) << DeviceLog();
    HANDLE other = OpenWithRing();
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Echo(other, "someone else"));
    EXPECT_TRUE(CloseHandle(other));
    EXPECT_TRUE(CloseHandle(device));
    EXPECT_TRUE(CountsReturnTo({0, 0, 0, 0, 1, 1}));
    std::ofstream(root() + "/Logs/device-io.log", std::ios::trunc);
  }
}

// The host scheduling of a Linux thread (0: the caller); SCHED_OTHER reads
// as level 0.
TestScheduling HostScheduling(pid_t tid = 0) {
  sched_param param{};
  sched_getparam(tid, &param);
  return {sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK, param.sched_priority};
}

// The ring's worker serves each request at the level its issuer has when it
// posts it, as the issuer's own thread would: after each change of that
// thread's priority or task, and for each of two threads sharing the handle
// (where the host refuses real time, every thread stays ordinary).
TEST_P(DeviceRingTest, ARequestRunsAtItsIssuersLevelAfterEachChange) {
  HANDLE device = OpenWithRing();
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  auto servedAs = [device] {
    TestScheduling served{-1, -1};
    EXPECT_TRUE(Control(device, IOCTL_TEST_SCHEDULING, nullptr, 0, &served, sizeof served));
    return std::make_pair(served.policy, served.priority);
  };
  auto own = [] {
    TestScheduling self = HostScheduling();
    return std::make_pair(self.policy, self.priority);
  };
  std::thread([&] {
    HANDLE task = nullptr;
    DWORD index = 0;
    const struct Step {
      const char *what;
      std::function<void()> change;
    } steps[] = {
        {"ordinary", [] {}},
        {"time-critical", [] { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL); }},
        {"Pro Audio", [&] { task = AvSetMmThreadCharacteristicsA("Pro Audio", &index); }},
        {"class priority 2", [&] { AvSetMmThreadPriority(task, AVRT_PRIORITY_CRITICAL); }},
        {"another ordinary thread", [&] { std::thread([&] { EXPECT_EQ(servedAs(), own()); }).join(); }},
        {"task left", [&] { AvRevertMmThreadCharacteristics(task); }},
        {"normal priority", [] { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL); }},
    };
    for (const Step &step : steps) {
      SCOPED_TRACE(step.what);
      step.change();
      for (int i = 0; i < 2; ++i) EXPECT_EQ(servedAs(), own());
    }
  }).join();
  CloseHandle(device);
}

INSTANTIATE_TEST_SUITE_P(Modes, DeviceRingTest,
                         ::testing::Values(KernelMode::RealTime, KernelMode::SeveralCpus, KernelMode::Stepped),
                         [](const ::testing::TestParamInfo<KernelMode> &info) {
                           return info.param == KernelMode::RealTime      ? std::string("RealTime")
                                  : info.param == KernelMode::SeveralCpus ? std::string("SeveralCpus")
                                                                          : std::string("Stepped");
                         });

}  // namespace
