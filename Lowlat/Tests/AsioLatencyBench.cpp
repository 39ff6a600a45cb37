// The ASIO driver's wake and answer latency on the real-time kernel: 10,000
// buffer switches at 48000 Hz with 64-frame buffers, this process the host,
// next to what the road is built from, measured in the same run on the same
// machine: a raw futex wake after idle, the test device's period loop (its
// event to the answer arriving back in the device, PeriodClient.h) and the
// ASIO-shaped loop on the control filter without the driver
// (DirectLoopClient.h). Wake: the kernel set the half's event, then the
// host's callback was entered (the loop: its wait returned); answer: the
// host called outputReady (the loop: it woke), then BUFFER_READY reached
// the control filter. Both ends of each come from the machine's latency
// probes (platform/LatencyProbes.h). Prints each as a histogram, and the
// heap allocations on the switch thread. A benchmark, not a test:
// scripts/bench.sh runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <machine/BenchRoundTrips.h>
#include <platform/LatencyProbes.h>

#include "AsioDeviceFixture.h"
#include "DirectLoopClient.h"
#include "PeriodClient.h"
#include "TestDeviceIoctls.h"
#include "ThreadAllocations.h"

namespace AsioTesting {
namespace {

constexpr size_t kPeriods = 10'000;
constexpr double kLatencyRate = 48000;
constexpr LONG kLatencyBuffer = 64;
constexpr uint32_t kLatencyPort = 1;

// Nanoseconds of each period; a period whose probes were not both stamped
// is left out and counted.
struct LatencySeries {
  const char *name;
  std::vector<int64_t> values;
  size_t unstamped = 0;

  void Add(uint64_t from, uint64_t to) {
    if (from == 0 || to == 0 || to < from)
      ++unstamped;
    else
      values.push_back(static_cast<int64_t>(to - from));
  }
};

void PrintHistogram(LatencySeries &series) {
  static constexpr int64_t kEdgesUs[] = {10, 20, 50, 100, 200, 500, 1000, 2000};
  std::vector<int64_t> &v = series.values;
  std::sort(v.begin(), v.end());
  auto percentile = [&](double p) {
    return v.empty() ? 0.0 : static_cast<double>(v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))]) / 1e3;
  };
  std::printf("%s: %zu periods (%zu unstamped); us p50 %.1f p90 %.1f p99 %.1f p99.9 %.1f max %.1f\n  ", series.name,
              v.size(), series.unstamped, percentile(0.5), percentile(0.9), percentile(0.99), percentile(0.999),
              percentile(1.0));
  int64_t low = 0;
  for (int64_t edge : kEdgesUs) {
    auto count = std::count_if(v.begin(), v.end(), [&](int64_t ns) { return ns >= low * 1000 && ns < edge * 1000; });
    std::printf("[%lld,%lld) %ld  ", static_cast<long long>(low), static_cast<long long>(edge), static_cast<long>(count));
    low = edge;
  }
  std::printf(">=%lld %ld\n", static_cast<long long>(low),
              static_cast<long>(std::count_if(v.begin(), v.end(), [&](int64_t ns) { return ns >= low * 1000; })));
}

// The host: its callbacks are plain functions. Each switch's stamps go into
// arrays sized before the start, so that the switch thread allocates
// nothing of its own.
struct LatencyHost {
  IASIO *driver = nullptr;
  std::vector<uint64_t> setAt, enteredAt, answerSentAt, answerDispatchedAt;
  std::atomic<size_t> switches{0};
  HANDLE done = nullptr;
};
LatencyHost g_latencyHost;

ASIOTime *OnLatencySwitchTimeInfo(ASIOTime *, LONG, ASIOBool) {
  LatencyHost &host = g_latencyHost;
  const uint64_t entered = SteadyNanoseconds();
  const uint64_t setAt = platform::LastWakeKernelSetAt();
  const size_t n = host.switches++;
  if (n == 0) CountThisThreadsAllocations();
  const uint64_t sent = SteadyNanoseconds();
  host.driver->outputReady();
  if (n >= kPeriods) return nullptr;
  host.setAt[n] = setAt;
  host.enteredAt[n] = entered;
  host.answerSentAt[n] = sent;
  host.answerDispatchedAt[n] = platform::LastRequestDispatchedAt();
  if (n + 1 == kPeriods) SetEvent(host.done);
  return nullptr;
}

void OnLatencySwitch(LONG, ASIOBool) {}
LONG OnLatencyMessage(LONG selector, LONG, void *, double *) { return selector == kAsioSupportsTimeInfo ? 1 : 0; }
void OnLatencyRate(ASIOSampleRate) {}

ASIOCallbacks g_latencyCallbacks = {OnLatencySwitch, OnLatencyRate, OnLatencyMessage, OnLatencySwitchTimeInfo};

// The test device rides along in the machine for the period loop.
class AsioLatencyBench : public AsioDeviceFixture {
 protected:
  void SetUp() override {
    setenv("TAVRA_KERNEL_MODULES", TAVRA_TEST_DEVICE_PATH, 1);
    AsioDeviceFixture::SetUp();
  }
  void TearDown() override {
    unsetenv("TAVRA_KERNEL_MODULES");
    AsioDeviceFixture::TearDown();
  }
};

TEST_F(AsioLatencyBench, WakeAndAnswerOnTheRealTimeKernel) {
  const std::u16string filterPath = Arrive(kLatencyPort);

  // The driver, as a host streams through it.
  LatencyHost &host = g_latencyHost;
  for (auto *stamps : {&host.setAt, &host.enteredAt, &host.answerSentAt, &host.answerDispatchedAt})
    stamps->assign(kPeriods, 0);
  host.done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  IASIO *driver = CreateInitialised();
  ASSERT_TRUE(driver);
  host.driver = driver;
  ASSERT_EQ(driver->setSampleRate(kLatencyRate), ASE_OK);
  std::vector<ASIOBufferInfo> infos;
  for (LONG c = 0; c < 6; ++c) infos.push_back({ASIOTrue, c, {}});
  for (LONG c = 0; c < 6; ++c) infos.push_back({ASIOFalse, c, {}});
  ASSERT_EQ(driver->createBuffers(infos.data(), static_cast<LONG>(infos.size()), kLatencyBuffer, &g_latencyCallbacks),
            ASE_OK);
  ASSERT_EQ(driver->start(), ASE_OK);
  EXPECT_EQ(WaitForSingleObject(host.done, 600'000), WAIT_OBJECT_0) << host.switches << " switches";
  const uint64_t allocations = StopCountingAllocations();
  EXPECT_EQ(driver->stop(), ASE_OK);
  EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
  Release(driver);
  CloseHandle(host.done);
  LatencySeries wake{"ASIO driver: kernel set the half's event -> callback entered", {}};
  LatencySeries answer{"ASIO driver: outputReady called -> BUFFER_READY at the control filter", {}};
  LatencySeries total{"ASIO driver: kernel set the half's event -> BUFFER_READY at the control filter", {}};
  for (size_t n = 0; n < kPeriods; ++n) {
    wake.Add(host.setAt[n], host.enteredAt[n]);
    answer.Add(host.answerSentAt[n], host.answerDispatchedAt[n]);
    total.Add(host.setAt[n], host.answerDispatchedAt[n]);
  }

  // The same loop without the driver, on the same control filter.
  LatencySeries loopWake{"control filter loop: kernel set the half's event -> wait returned", {}};
  LatencySeries loopAnswer{"control filter loop: woken -> BUFFER_READY at the control filter", {}};
  LatencySeries loopTotal{"control filter loop: kernel set the half's event -> BUFFER_READY at the control filter", {}};
  {
    HANDLE filter = Open(filterPath);
    ASSERT_NE(filter, INVALID_HANDLE_VALUE);
    DirectLoopClient loop(filter, static_cast<ULONG>(kLatencyRate), kLatencyBuffer);
    ASSERT_EQ(loop.Start(), "");
    for (size_t n = 0; n < kPeriods; ++n) {
      DirectPeriodTimes times{};
      ASSERT_EQ(loop.Step(1000, &times), "") << "period " << n;
      loopWake.Add(times.eventSetAt, times.wokenAt);
      loopAnswer.Add(times.wokenAt, times.answerDispatchedAt);
      loopTotal.Add(times.eventSetAt, times.answerDispatchedAt);
    }
    loop.Stop();
    CloseHandle(filter);
  }

  // The test device's period loop: its own stamps, event set to answer.
  LatencySeries period{"test device period loop: event set -> answer in the device", {}};
  {
    const std::vector<std::u16string> paths = machine().DeviceInterfaces(&kTestDeviceCategory);
    ASSERT_EQ(paths.size(), 1u);
    HANDLE device = CreateFileW(paths[0].c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    PeriodClient client(device, 256);
    ASSERT_EQ(client.Start(), "");
    for (size_t n = 0; n < kPeriods; ++n) {
      uint64_t latency = 0;
      ASSERT_EQ(client.Step(5000, &latency), "") << "period " << n;
      period.values.push_back(static_cast<int64_t>(latency));
    }
    client.Stop();
    CloseHandle(device);
  }

  // A raw futex wake between two processes after a millisecond's idle.
  LatencySeries futex{"raw futex wake after 1 ms idle, between processes", {}};
  {
    machine::FutexWakesAfterIdle wakes;
    for (size_t n = 0; n < kPeriods; ++n) futex.values.push_back(wakes.Next());
  }

  std::printf("%zu periods each, 48000 Hz, 64 frames, the kernel in real time\n", kPeriods);
  for (LatencySeries *series : {&wake, &answer, &total, &loopWake, &loopAnswer, &loopTotal, &period, &futex})
    PrintHistogram(*series);
  if (kCountsAllocations) {
    std::printf("heap allocations on the switch thread after its first switch: %llu\n",
                static_cast<unsigned long long>(allocations));
    EXPECT_EQ(allocations, 0u);
  }
}

// The demo's ASIO stream (scripts/demo.sh): the host tool streams 10 s at
// 48000 Hz with 64-frame buffers through a Tavra in loopback and prints the
// round trip, the mismatched samples and the resynchronisations; and the
// machine's scheduling log, what the kernel's and the host's threads ran as.
TEST_F(AsioLatencyBench, TheDemosLoopbackForTenSeconds) {
  // Ten seconds of the kernel's time, which a busy host runs late: the host
  // tool waits up to ten times the stream for its switches.
  constexpr std::chrono::seconds kStreamBound{120};
  InstallProgram("AsioHost", u"C:\\Tools\\AsioHost.exe");
  Arrive(kLatencyPort);
  ASSERT_EQ(machine().ControlTavra(kLatencyPort, machine::TavraAction::Loopback, 1), 0u);
  EXPECT_EQ(RunToExit(u"\"C:\\Tools\\AsioHost.exe\" /log C:\\Tools\\host.log Tavra init \"setSampleRate 48000\" "
                      u"getBufferSize \"createBuffers 6 6 64\" \"loopback 7500\" disposeBuffers",
                      machine::MachineUser::Default, kStreamBound),
            0u);
  for (const char *log : {"/drive_c/Tools/host.log", "/Logs/scheduling.log"}) {
    std::ifstream text(root() + log);
    for (std::string line; std::getline(text, line);)
      if (log[1] == 'L' || line.find("loopback") != std::string::npos) std::printf("%s\n", line.c_str());
  }
}

}  // namespace
}  // namespace AsioTesting
