// Device I/O latency: a small DeviceIoControl round trip and the period
// loop's set-to-answer time (the device's event to the client's "buffer
// ready" arriving back in the device), next to what they are built from,
// measured in the same run: raw futex wakes and a Unix-socket round trip
// between two processes. The driver's control filter (StreamingDriver.so,
// loaded for a plugged Tavra) answers its component id through the
// kernel-streaming stand-in, next to the test device's round trip; and the
// time from a plug to the control filter's interface being listed; and the
// driver's direct (ASIO) loop: from the client's wake on a period's event to
// its BUFFER_READY answered, next to the test device's request after idle.
#include <benchmark/benchmark.h>

#include <windows.h>
#include <avrt.h>
#include <winioctl.h>
#include <win32/machine.h>

#include <ks.h>
#include <ksmedia.h>

#include <platform/LatencyProbes.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <linux/futex.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <machine/Machine.h>
#include <machine/BenchRoundTrips.h>

#include "DirectLoopClient.h"
#include "KsRequests.h"
#include "PeriodClient.h"
#include "TestDeviceIoctls.h"
#include "machine/TempFolder.h"

namespace {

// One machine with the test device for the whole run.
class BenchMachine {
 public:
  BenchMachine() {
    const std::string folder = machine::MakeTempFolder("tvb-");
    root_ = folder;
    setenv("TAVRA_KERNEL_MODULES", TAVRA_TEST_DEVICE_PATH, 1);
    std::string error;
    machine_ = machine::Machine::Boot(root_, machine::Machine::Lifetime::OwnedByCaller, &error);
    if (!machine_ || !TavraAttachMachine(root_.c_str())) std::abort();
    std::u16string path = machine_->DeviceInterfaces(&kTestDeviceCategory).at(0);
    device = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) std::abort();
    // The daemon loads StreamingDriver.so from beside itself.
    if (!machine_->PlugTavra(kFilterPort).Succeeded()) std::abort();
    std::u16string filterPath = machine_->DeviceInterfaces(&KSCATEGORY_TOPOLOGY).at(0);
    filter = CreateFileW(filterPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (filter == INVALID_HANDLE_VALUE) std::abort();
  }
  ~BenchMachine() {
    CloseHandle(filter);
    CloseHandle(device);
    TavraDetachMachine();
    machine_.reset();
    std::filesystem::remove_all(root_);
  }

  machine::Machine &machine() { return *machine_; }

  static constexpr uint32_t kFilterPort = 1;
  HANDLE device;
  HANDLE filter;

 private:
  std::string root_;
  std::unique_ptr<machine::Machine> machine_;
};

BenchMachine &Shared() {
  static BenchMachine instance;
  return instance;
}

// The medians of a loop's hops, in microseconds, as the run's counters: each
// hop's own median, so that the run itemises where its time goes (the
// reported time is the mean, which a few late iterations move; median_us is
// the iteration's own median).
class HopMedians {
 public:
  explicit HopMedians(std::vector<std::string> names) : names_(std::move(names)), samples_(names_.size()) {}
  // One period's hops, in the order of the names; a hop that the probes
  // could not see (a zero stamp) is left out.
  void Add(std::initializer_list<std::pair<uint64_t, uint64_t>> hops) {
    size_t i = 0;
    for (auto [from, to] : hops) {
      if (from != 0 && to >= from) samples_[i].push_back(static_cast<double>(to - from) * 1e-3);
      ++i;
    }
  }
  void Report(benchmark::State &state) {
    for (size_t i = 0; i < names_.size(); ++i) {
      std::vector<double> &values = samples_[i];
      if (values.empty()) continue;
      std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
      state.counters[names_[i]] = values[values.size() / 2];
    }
  }

 private:
  std::vector<std::string> names_;
  std::vector<std::vector<double>> samples_;
};

// KSPROPERTY_GENERAL_COMPONENTID from the control filter: the 24-byte
// request and the 72-byte answer through the kernel-streaming stand-in.
void ComponentIdRoundTrip(benchmark::State &state) {
  HANDLE filter = Shared().filter;
  KSPROPERTY property = KsGetRequest(KSPROPSETID_General, KSPROPERTY_GENERAL_COMPONENTID);
  KSCOMPONENTID id;
  DWORD returned = 0;
  for (auto _ : state)
    if (!DeviceIoControl(filter, IOCTL_KS_PROPERTY, &property, sizeof property, &id, sizeof id, &returned, nullptr))
      state.SkipWithError("component id");
}

// From the plug request to the control filter's interface being listed,
// wall clock (the kernel runs in real time); the unplug is not timed.
void PlugToInterface(benchmark::State &state) {
  machine::Machine &machine = Shared().machine();
  constexpr uint32_t port = BenchMachine::kFilterPort + 1;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!machine.PlugTavra(port).Succeeded() || machine.DeviceInterfaces(&KSCATEGORY_TOPOLOGY).size() != 2)
      state.SkipWithError("plug");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!machine.UnplugTavra(port).Succeeded()) state.SkipWithError("unplug");
  }
}

void DeviceIoControlRoundTrip(benchmark::State &state) {
  HANDLE device = Shared().device;
  char input[16] = "sixteen bytes..";
  char output[16];
  for (auto _ : state)
    if (!Control(device, IOCTL_TEST_ECHO, input, sizeof input, output, sizeof output)) state.SkipWithError("echo");
}

// The same after a millisecond's sleep, as the period loop's answer comes:
// both processes wake from idle.
void DeviceIoControlAfterIdle(benchmark::State &state) {
  HANDLE device = Shared().device;
  char input[16] = "sixteen bytes..";
  char output[16];
  HopMedians hops({"median_us"});
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto start = std::chrono::steady_clock::now();
    if (!Control(device, IOCTL_TEST_ECHO, input, sizeof input, output, sizeof output)) state.SkipWithError("echo");
    auto took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    hops.Add({{1, 1 + static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count())}});
  }
  hops.Report(state);
}

// The calling thread, for one benchmark, as a streaming host's is when
// `proAudio`: "Pro Audio" at its critical priority, which the machine runs
// real-time on its real-time CPU beside the DPC thread, so that the period's
// event wakes it on that CPU (docs/kernel.md); otherwise left ordinary, and
// the wake crosses to the CPU the thread slept on. The label says which.
class StreamingThread {
 public:
  StreamingThread(benchmark::State &state, bool proAudio) {
    DWORD index = 0;
    if (proAudio && ((task_ = AvSetMmThreadCharacteristicsW(u"Pro Audio", &index)) == nullptr ||
                     !AvSetMmThreadPriority(task_, AVRT_PRIORITY_CRITICAL)))
      state.SkipWithError("no Pro Audio task");
    sched_param param{};
    sched_getparam(0, &param);
    const bool fifo = (sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) == SCHED_FIFO;
    state.SetLabel(fifo ? "SCHED_FIFO " + std::to_string(param.sched_priority) + " on CPU " +
                              std::to_string(sched_getcpu())
                        : std::string("ordinary"));
  }
  ~StreamingThread() {
    if (task_ != nullptr) AvRevertMmThreadCharacteristics(task_);
  }
  StreamingThread(const StreamingThread &) = delete;
  StreamingThread &operator=(const StreamingThread &) = delete;

 private:
  HANDLE task_ = nullptr;
};

// Each iteration is one period; its time is what the device measured from
// setting the event to the answer. The counters split it: the device set the
// event until the client's wait returned (wake_us), then until the device's
// worker handed the answer to the driver (post_us).
void PeriodSetToAnswer(benchmark::State &state) {
  PeriodClient client(Shared().device, 256);
  StreamingThread thread(state, state.range(0) != 0);  // after Shared(): the CPU comes from its root
  if (!client.Start().empty()) return state.SkipWithError("start");
  HopMedians hops({"median_us", "wake_us", "post_us"});
  for (auto _ : state) {
    uint64_t latency = 0, wokenAt = 0;
    if (!client.Step(5000, &latency, &wokenAt).empty()) return state.SkipWithError("period");
    state.SetIterationTime(static_cast<double>(latency) * 1e-9);
    hops.Add({{1, 1 + latency},
              {platform::LastWakeKernelSetAt(), wokenAt},
              {wokenAt, platform::LastRequestDispatchedAt()}});
  }
  hops.Report(state);
}

// The ASIO-shaped loop on the real driver at 48000 and 64-frame periods
// (DirectLoopClient.h). Its time runs from the wake to the answer's return;
// the counters split it: the wake until the daemon's worker handed the
// answer to the driver (post_us), then until the call returned (done_us),
// and before it the driver's event until the wake (wake_us).
void DirectWakeToAnswer(benchmark::State &state) {
  DirectLoopClient client(Shared().filter, 48000, 64);
  StreamingThread thread(state, state.range(0) != 0);  // after Shared(): the CPU comes from its root
  if (!client.Start().empty()) return state.SkipWithError("start");
  HopMedians hops({"median_us", "wake_us", "post_us", "done_us"});
  for (auto _ : state) {
    DirectPeriodTimes times{};
    if (!client.Step(1000, &times).empty()) return state.SkipWithError("no event");
    state.SetIterationTime(static_cast<double>(times.answeredAt - times.wokenAt) * 1e-9);
    hops.Add({{times.wokenAt, times.answeredAt},
              {times.eventSetAt, times.wokenAt},
              {times.wokenAt, times.answerDispatchedAt},
              {times.answerDispatchedAt, times.answeredAt}});
  }
  hops.Report(state);
}

// Raw futex ping-pong between two processes on shared words (one wake each
// way), as the period loop's event and the request's completion are.
void RawFutexRoundTrip(benchmark::State &state) { machine::FutexRoundTripsWithProcess(state); }

// One futex wake from one process to another after the waker has slept a
// millisecond, as the device's timer does between periods: the time from
// the store to the woken process running (steady clock, both sides).
void RawFutexWakeAfterIdle(benchmark::State &state) {
  machine::FutexWakesAfterIdle wakes;
  HopMedians hops({"median_us"});
  for (auto _ : state) {
    auto took = static_cast<uint64_t>(wakes.Next());
    state.SetIterationTime(static_cast<double>(took) * 1e-9);
    hops.Add({{1, 1 + took}});
  }
  hops.Report(state);
}

// One 16-byte datagram each way over a SOCK_SEQPACKET pair, as a request to
// the daemon travels; with `idle`, after a millisecond's sleep, timed by hand.
void UnixSocketRoundTrip(benchmark::State &state, bool idle) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0) return state.SkipWithError("socketpair");
  pid_t child = fork();
  if (child == 0) {
    close(pair[0]);
    char message[16];
    while (read(pair[1], message, sizeof message) > 0)
      if (write(pair[1], message, sizeof message) != sizeof message) break;
    _exit(0);
  }
  close(pair[1]);
  char message[16] = {};
  HopMedians hops({"median_us"});
  for (auto _ : state) {
    if (idle) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto start = std::chrono::steady_clock::now();
    if (write(pair[0], message, sizeof message) != sizeof message || read(pair[0], message, sizeof message) <= 0)
      return state.SkipWithError("socket");
    if (!idle) continue;
    auto took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    hops.Add({{1, 1 + static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count())}});
  }
  hops.Report(state);
  close(pair[0]);
  waitpid(child, nullptr, 0);
}

}  // namespace

BENCHMARK(RawFutexRoundTrip);
BENCHMARK(RawFutexWakeAfterIdle)->UseManualTime()->Iterations(2000);
BENCHMARK_CAPTURE(UnixSocketRoundTrip, hot, false);
BENCHMARK_CAPTURE(UnixSocketRoundTrip, after_idle, true)->UseManualTime()->Iterations(2000);
BENCHMARK(DeviceIoControlRoundTrip);
BENCHMARK(ComponentIdRoundTrip);
BENCHMARK(PlugToInterface)->UseManualTime()->Iterations(100);
BENCHMARK(DeviceIoControlAfterIdle)->UseManualTime()->Iterations(2000);
BENCHMARK(PeriodSetToAnswer)->ArgName("pro_audio")->Arg(0)->Arg(1)->UseManualTime()->Iterations(2000);
BENCHMARK(DirectWakeToAnswer)->ArgName("pro_audio")->Arg(0)->Arg(1)->UseManualTime()->Iterations(2000);
