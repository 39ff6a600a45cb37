// The ASIO driver streaming through a real driver's control filter on a
// simulated Tavra, with this test process as the host: the buffers and
// their refusals, the buffer switches with their indices, positions and
// time information, the filled-half reports, stop and dispose, a callback
// held across stop and a new start, host calls from a thread of the host's
// own while the switch thread runs, an unplug while streaming, and the
// host's calls from several threads, from inside its callbacks and across
// an unplug.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <avrt.h>
#include <platform/FaultPlan.h>
#include <platform/Scheduling.h>

#include "AsioDeviceFixture.h"
#include "KsPropertyRequest.h"
#include "PrivatePropertySets.h"
#include "SystemServices/RegistryLayout.h"

namespace AsioTesting {
namespace {

using VN::RegistryLayout::kPackageGuid;

constexpr uint32_t kPort = 1;
constexpr uint32_t kDirectStreaming = 0xEC564D60;
constexpr uint32_t kDeviceSettings = KSPROPSETID_DeviceSettings.Data1;
constexpr uint32_t kSpdifEntity = 0x83;
constexpr ULONG kSpdifSource = 2;  // the device's selection: internal, AES/EBU, S/PDIF

// What the driver passed to one buffer switch.
struct Switch {
  LONG index;
  ASIOBool directProcess;
  bool timeInfo;
  ASIOTime time;
  DWORD thread;
  // The switch thread's scheduling as the platform recorded it.
  platform::MmThreadClass mmClass;
  int threadPriority;
  UINT timerRequests;
  std::chrono::steady_clock::time_point at;
};

Switch Recorded(LONG index, ASIOBool directProcess, bool timeInfo, const ASIOTime &time) {
  return {index,
          directProcess,
          timeInfo,
          time,
          GetCurrentThreadId(),
          platform::CurrentMmThreadClass(),
          GetThreadPriority(GetCurrentThread()),
          platform::TimerPeriodRequests(1),
          std::chrono::steady_clock::now()};
}

// On the real-time kernel a switch thread held past a period (a loaded or
// sanitised run, or a thread slow to reach its first wait) finds half events
// merged: it takes the two set in quick succession, and the next half may
// repeat. A repeated half is the driver following the device, not a fault,
// but only in a run with a switch more than half a period early or late.
bool AnySwitchLate(const std::vector<Switch> &switches, std::chrono::microseconds period) {
  for (size_t k = 1; k < switches.size(); ++k) {
    const auto gap = switches[k].at - switches[k - 1].at;
    if (gap > period * 3 / 2 || gap < period / 2) return true;
  }
  return false;
}

// The host's callbacks are plain functions: they record into this one host.
struct RecordingHost {
  std::mutex lock;
  std::vector<Switch> switches;
  std::vector<LONG> messages;
  std::atomic<LONG> supportsTimeInfo{1};
  std::atomic<int> timeInfoQuestions{0};
  // While set, a switch waits until it is cleared.
  std::atomic<bool> hold{false};
  std::atomic<bool> holding{false};
  // The switches recorded when each sampleRateDidChange came.
  std::vector<std::pair<ASIOSampleRate, size_t>> rateChanges;
  // Set before a start: what the host does inside its first switch, and
  // inside a held switch once it is let go.
  std::function<void()> onFirstSwitch;
  std::function<void()> onLetGo;
  std::atomic<bool> firstSwitchTaken{false};
  // The driver the host releases inside its reset request, and whether it
  // has (the release returned).
  std::atomic<IASIO *> releaseOnReset{nullptr};
  std::atomic<bool> releasedOnReset{false};

  void Reset(LONG timeInfo) {
    std::lock_guard guard(lock);
    switches.clear();
    messages.clear();
    rateChanges.clear();
    supportsTimeInfo = timeInfo;
    timeInfoQuestions = 0;
    hold = false;
    onFirstSwitch = nullptr;
    onLetGo = nullptr;
    firstSwitchTaken = false;
    releaseOnReset = nullptr;
    releasedOnReset = false;
  }
  void Record(const Switch &entry) {
    {
      std::lock_guard guard(lock);
      switches.push_back(entry);
    }
    if (!firstSwitchTaken.exchange(true) && onFirstSwitch) onFirstSwitch();
    bool held = false;
    while (hold) {
      holding = true;
      held = true;
      Sleep(1);
    }
    holding = false;
    if (held && onLetGo) onLetGo();
  }
  std::vector<Switch> Switches() {
    std::lock_guard guard(lock);
    return switches;
  }
  std::vector<LONG> Messages() {
    std::lock_guard guard(lock);
    return messages;
  }
  size_t Count() { return Switches().size(); }
};

RecordingHost g_host;

void OnBufferSwitch(LONG index, ASIOBool directProcess) {
  g_host.Record(Recorded(index, directProcess, false, {}));
}

ASIOTime *OnBufferSwitchTimeInfo(ASIOTime *time, LONG index, ASIOBool directProcess) {
  g_host.Record(Recorded(index, directProcess, true, *time));
  return nullptr;
}

LONG OnMessage(LONG selector, LONG, void *, double *) {
  if (selector == kAsioSupportsTimeInfo) {
    ++g_host.timeInfoQuestions;
    return g_host.supportsTimeInfo;
  }
  {
    std::lock_guard guard(g_host.lock);
    g_host.messages.push_back(selector);
  }
  if (selector == kAsioResetRequest) {
    if (IASIO *driver = g_host.releaseOnReset.exchange(nullptr)) {
      driver->Release();
      g_host.releasedOnReset = true;
    }
  }
  return 0;
}

void OnSampleRateDidChange(ASIOSampleRate rate) {
  std::lock_guard guard(g_host.lock);
  g_host.rateChanges.emplace_back(rate, g_host.switches.size());
}

ASIOCallbacks g_callbacks = {OnBufferSwitch, OnSampleRateDidChange, OnMessage, OnBufferSwitchTimeInfo};

unsigned long long Joined(ULONG hi, ULONG lo) { return (static_cast<unsigned long long>(hi) << 32) | lo; }

class AsioStreamingTest : public AsioDeviceFixture {
 protected:
  void SetUp() override {
    AsioDeviceFixture::SetUp();
    g_host.Reset(1);
  }

  // Buffers on inputs and outputs 0 and 1.
  static std::vector<ASIOBufferInfo> StereoPair() {
    return {{ASIOTrue, 0, {}}, {ASIOTrue, 1, {}}, {ASIOFalse, 0, {}}, {ASIOFalse, 1, {}}};
  }

  // Buffers of 256 frames on inputs and outputs 0 and 1, for the test's host.
  static ASIOError CreateStereoBuffers(IASIO *driver) {
    std::vector<ASIOBufferInfo> infos = StereoPair();
    return driver->createBuffers(infos.data(), static_cast<LONG>(infos.size()), 256, &g_callbacks);
  }

  // An initialised driver with the stereo buffers, set to `rate` first when
  // one is given; null, with the failure reported and the driver released,
  // when a step is refused.
  IASIO *CreateWithStereoBuffers(ASIOSampleRate rate = 0) {
    IASIO *driver = CreateInitialised();
    if (!driver) return nullptr;
    if (const ASIOError result = rate != 0 ? driver->setSampleRate(rate) : ASE_OK; result != ASE_OK) {
      ADD_FAILURE() << "setSampleRate(" << rate << ") answered " << result;
      Release(driver);
    } else if (const ASIOError buffers = CreateStereoBuffers(driver); buffers != ASE_OK) {
      ADD_FAILURE() << "createBuffers answered " << buffers;
      Release(driver);
    }
    return driver;
  }

  // The same, started.
  IASIO *CreateStreaming(ASIOSampleRate rate = 0) {
    IASIO *driver = CreateWithStereoBuffers(rate);
    if (const ASIOError result = driver ? driver->start() : ASE_OK; result != ASE_OK) {
      ADD_FAILURE() << "start answered " << result;
      Release(driver);
    }
    return driver;
  }

  // The host's end of a stream: stop and disposeBuffers each answer
  // ASE_OK, then the release.
  void StopDisposeRelease(IASIO *&driver) {
    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    Release(driver);
  }

  size_t Requests(ULONG id) {
    size_t count = 0;
    for (const KsRequestLine &line : KsRequests(GetCurrentProcessId()))
      count += line.setData1 == kDirectStreaming && line.id == id;
    return count;
  }
};

TEST_F(AsioStreamingTest, CreateBuffersRefusesWhatDoesNotFit) {
  Arrive(kPort);
  IASIO *driver = CreateInitialised();
  ASSERT_TRUE(driver);
  const struct {
    const char *what;
    std::vector<ASIOBufferInfo> infos;
    LONG size;
    ASIOError result;
  } cases[] = {
      {"a size the kernel snaps to another", StereoPair(), 100, ASE_InvalidParameter},
      {"an input equal to the input count", {{ASIOTrue, 0, {}}, {ASIOTrue, 8, {}}}, 256, ASE_InvalidParameter},
      {"a negative output", {{ASIOFalse, -1, {}}}, 256, ASE_InvalidParameter},
      {"more outputs than the device has", std::vector<ASIOBufferInfo>(7, {ASIOFalse, 0, {}}), 256,
       ASE_InvalidParameter},
      {"two inputs", {{ASIOTrue, 0, {}}, {ASIOTrue, 1, {}}}, 256, ASE_OK},
  };
  std::vector<void *> blocks;  // of the set taken
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    const int questions = g_host.timeInfoQuestions;
    EXPECT_EQ(driver->createBuffers(c.infos.data(), static_cast<LONG>(c.infos.size()), c.size, &g_callbacks),
              c.result);
    EXPECT_EQ(g_host.timeInfoQuestions, questions + (c.result == ASE_OK ? 1 : 0));
    if (c.result != ASE_OK) {
      EXPECT_EQ(driver->start(), ASE_NotPresent) << "no buffers are left";
      continue;
    }
    for (const ASIOBufferInfo &info : c.infos) {
      ASSERT_NE(info.buffers[0], nullptr);
      blocks.push_back(info.buffers[0]);
      EXPECT_EQ(static_cast<BYTE *>(info.buffers[1]), static_cast<BYTE *>(info.buffers[0]) + 1024);
      const auto *samples = static_cast<const LONG *>(info.buffers[0]);
      EXPECT_TRUE(std::all_of(samples, samples + 512, [](LONG s) { return s == 0; }));
    }
  }
  for (LONG channel : {1, 2}) {
    ASIOChannelInfo info{channel, ASIOTrue, ASIOFalse, 0, 0, {}};
    ASSERT_EQ(driver->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.isActive, channel == 1 ? ASIOTrue : ASIOFalse);
  }
  LONG sizes[4] = {};
  ASSERT_EQ(driver->getBufferSize(&sizes[0], &sizes[1], &sizes[2], &sizes[3]), ASE_OK);
  EXPECT_EQ(sizes[2], 256) << "the handle's size is the buffers'";
  // A stop without a start answers after its STOP; the dispose (a stop
  // again) lets the kernel go of the inputs and then the outputs, and
  // frees every block.
  const size_t before = KsRequests(GetCurrentProcessId()).size();
  EXPECT_EQ(driver->stop(), ASE_OK);
  EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
  std::vector<uint32_t> sent;
  const std::vector<KsRequestLine> lines = KsRequests(GetCurrentProcessId());
  for (size_t k = before; k < lines.size(); ++k)
    if (lines[k].setData1 == kDirectStreaming) sent.push_back(lines[k].id);
  EXPECT_EQ(sent, (std::vector<uint32_t>{KSPROPERTY_DIRECTSTREAMING_STOP, KSPROPERTY_DIRECTSTREAMING_STOP,
                                         KSPROPERTY_DIRECTSTREAMING_RELEASE_INPUT_BUFFERS,
                                         KSPROPERTY_DIRECTSTREAMING_RELEASE_OUTPUT_BUFFERS}));
  for (void *block : blocks) EXPECT_FALSE(VirtualFree(block, 0, MEM_RELEASE)) << "a block was left allocated";
  EXPECT_EQ(driver->start(), ASE_NotPresent);
  Release(driver);
}

// The host is first asked for half 0; each switch moves the position by one
// buffer; a host with time information gets it with the valid flags.
TEST_F(AsioStreamingTest, SwitchesAlternateFromHalfZeroAndCountThePosition) {
  Arrive(kPort);
  for (LONG timeInfo : {1, 0}) {
    SCOPED_TRACE(timeInfo);
    g_host.Reset(timeInfo);
    IASIO *driver = CreateWithStereoBuffers(48000);
    ASSERT_TRUE(driver);
    const size_t eventsBefore = Requests(KSPROPERTY_DIRECTSTREAMING_EVENTS);
    ASSERT_EQ(driver->start(), ASE_OK);
    EXPECT_EQ(driver->start(), ASE_OK) << "a start while streaming changes nothing";
    EXPECT_EQ(Requests(KSPROPERTY_DIRECTSTREAMING_EVENTS), eventsBefore + 1);
    ASSERT_TRUE(machine::WaitUntil([] { return g_host.Count() >= 8; }));
    EXPECT_EQ(driver->stop(), ASE_OK);
    const std::vector<Switch> switches = g_host.Switches();
    ASIOSamples position{};
    ASIOTimeStamp stamp{};
    EXPECT_EQ(driver->getSamplePosition(&position, &stamp), ASE_OK);
    EXPECT_EQ(Joined(position.hi, position.lo), 256ull * switches.size());
    EXPECT_EQ(Joined(stamp.hi, stamp.lo) % 1000000, 0u) << "whole milliseconds in nanoseconds";
    const bool late = AnySwitchLate(switches, std::chrono::microseconds(256 * 1000000 / 48000));
    for (size_t k = 0; k < switches.size(); ++k) {
      const Switch &s = switches[k];
      if (!late || k == 0) {
        EXPECT_EQ(s.index, static_cast<LONG>(k % 2)) << k;
      }
      EXPECT_EQ(s.directProcess, ASIOTrue);
      EXPECT_EQ(s.timeInfo, timeInfo != 0);
      EXPECT_NE(s.thread, GetCurrentThreadId());
      EXPECT_EQ(s.thread, switches[0].thread);
      if (!s.timeInfo) continue;
      EXPECT_EQ(s.time.timeInfo.speed, 1.0);
      EXPECT_EQ(s.time.timeInfo.flags, kSystemTimeValid | kSamplePositionValid | kSampleRateValid);
      EXPECT_EQ(s.time.timeInfo.sampleRate, 48000.0);
      EXPECT_EQ(Joined(s.time.timeInfo.samplePosition.hi, s.time.timeInfo.samplePosition.lo), 256ull * (k + 1));
      EXPECT_EQ(s.time.timeCode.flags, kTcValid | kTcRunning);
      EXPECT_EQ(Joined(s.time.timeCode.timeCodeSamples.hi, s.time.timeCode.timeCodeSamples.lo), 256ull * (k + 1));
    }
    EXPECT_GE(Requests(KSPROPERTY_DIRECTSTREAMING_BUFFER_READY), 8u) << "each switch reports its half";
    Sleep(50);
    EXPECT_EQ(g_host.Count(), switches.size()) << "no callback after stop";
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    EXPECT_EQ(driver->start(), ASE_NotPresent);
    Release(driver);
  }
}

// A start whose buffer-switch thread cannot be created fails at once and
// releases the events it handed the kernel, without starting the stream;
// the next start streams.
TEST_F(AsioStreamingTest, AStartWithoutItsThreadFailsAndReleasesTheEvents) {
  Arrive(kPort);
  IASIO *driver = CreateWithStereoBuffers();
  ASSERT_TRUE(driver);
  const size_t released = Requests(KSPROPERTY_DIRECTSTREAMING_RELEASE_EVENTS);
  const size_t starts = Requests(KSPROPERTY_DIRECTSTREAMING_START);
  platform::FailCall("CreateThread", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(driver->start(), ASE_HWMalfunction);
  platform::ClearFaults();
  EXPECT_EQ(Requests(KSPROPERTY_DIRECTSTREAMING_RELEASE_EVENTS), released + 1);
  EXPECT_EQ(Requests(KSPROPERTY_DIRECTSTREAMING_START), starts);
  EXPECT_EQ(g_host.Count(), 0u);
  ASSERT_EQ(driver->start(), ASE_OK);
  EXPECT_TRUE(machine::WaitUntil([] { return g_host.Count() >= 2; }));
  StopDisposeRelease(driver);
}

// A rate change while streaming: the rate is checked, the stream stopped,
// the rate set on the device and the stream started again, then the host
// is told; the next switch (and only that one) says the rate changed, and
// so does the next after a clock-source selection. The switch thread runs
// on throughout.
TEST_F(AsioStreamingTest, ARateChangeWhileStreamingRestartsTheStreamNotTheThread) {
  Arrive(kPort);
  IASIO *driver = CreateStreaming(48000);
  ASSERT_TRUE(driver);
  ASSERT_TRUE(machine::WaitUntil([] { return g_host.Count() >= 4; }));
  const size_t before = KsRequests(GetCurrentProcessId()).size();
  ASSERT_EQ(driver->setSampleRate(44100), ASE_OK);
  // set, id; the switch thread's left out, and the device-event thread's
  // reads of the rate after each change the kernel announces
  std::vector<std::pair<uint32_t, uint32_t>> requests;
  const std::vector<KsRequestLine> lines = KsRequests(GetCurrentProcessId());
  for (size_t k = before; k < lines.size(); ++k) {
    const uint32_t id = lines[k].id;
    const bool switchThreads = lines[k].setData1 == kDirectStreaming &&
                               (id == KSPROPERTY_DIRECTSTREAMING_BUFFER_READY ||
                                id == KSPROPERTY_DIRECTSTREAMING_POSITION || id == KSPROPERTY_DIRECTSTREAMING_STATUS);
    const bool rateReads = lines[k].setData1 == kDeviceSettings && lines[k].flags == KSPROPERTY_TYPE_GET;
    if (!switchThreads && !rateReads) requests.emplace_back(lines[k].setData1, id);
  }
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {kDirectStreaming, KSPROPERTY_DIRECTSTREAMING_CAN_SAMPLE_RATE},
      {kDirectStreaming, KSPROPERTY_DIRECTSTREAMING_STOP},
      {kDeviceSettings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE},
      {kDirectStreaming, KSPROPERTY_DIRECTSTREAMING_START}};
  EXPECT_EQ(requests, expected);
  size_t changed = 0;
  {
    std::lock_guard guard(g_host.lock);
    ASSERT_EQ(g_host.rateChanges.size(), 1u);
    EXPECT_EQ(g_host.rateChanges[0].first, 44100.0);
    changed = g_host.rateChanges[0].second;
  }
  ASSERT_TRUE(machine::WaitUntil([&] { return g_host.Count() >= changed + 3; }));
  LONG sources = 4;
  ASIOClockSource clocks[4] = {};
  ASSERT_EQ(driver->getClockSources(clocks, &sources), ASE_OK);
  // The selection's kernel round trip may span switches: the flag is raised
  // as it returns, so the switch that carries it comes after the call began
  // and at most one after the call returned.
  const size_t clockAsked = g_host.Count();
  ASSERT_EQ(driver->setClockSource(0), ASE_OK);
  const size_t clockSet = g_host.Count();
  ASSERT_TRUE(machine::WaitUntil([&] { return g_host.Count() >= clockSet + 2; }));
  EXPECT_EQ(driver->stop(), ASE_OK);
  const std::vector<Switch> switches = g_host.Switches();
  std::vector<size_t> rateFlags, clockFlags;
  for (size_t k = 0; k < switches.size(); ++k) {
    const AsioTimeInfo &info = switches[k].time.timeInfo;
    EXPECT_EQ(switches[k].thread, switches[0].thread) << "the thread is not restarted";
    if (info.flags & kSampleRateChanged) rateFlags.push_back(k);
    if (info.flags & kClockSourceChanged) clockFlags.push_back(k);
    if (k >= changed) {
      EXPECT_EQ(info.sampleRate, 44100.0) << k;
    }
  }
  ASSERT_EQ(rateFlags.size(), 1u) << "one switch says the rate changed";
  EXPECT_LE(rateFlags[0], changed);
  EXPECT_EQ(switches[rateFlags[0]].time.timeInfo.sampleRate, 44100.0);
  ASSERT_EQ(clockFlags.size(), 1u) << "one switch says the clock source changed";
  EXPECT_GE(clockFlags[0], clockAsked);
  EXPECT_LE(clockFlags[0], clockSet + 1);
  Release(driver);
}

// Another program changes the rate the device runs at while the host
// streams at 48000: the rate set on a handle of its own that read the clock
// source (as the broker's does), or S/PDIF carrying 96000 selected there.
// The host is asked for a reset within a few switches, and it is the only
// message; from the switch flagged kSampleRateChanged on, which comes no
// later than the first after the request, every switch names 96000, and
// getSampleRate answers it.
TEST_F(AsioStreamingTest, AnotherProgramsRateOrClockChangeAsksTheHostForAReset) {
  constexpr size_t kTellBound = 64;  // switches from the change to the request, 170 ms at 96000
  const struct {
    const char *what;
    uint32_t spdifRate;  // S/PDIF's signal, selected; 0: the rate is set
  } cases[] = {{"the rate set on another handle", 0}, {"S/PDIF at 96000 selected on another handle", 96000}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    g_host.Reset(1);
    const std::u16string path = Arrive(kPort);
    IASIO *driver = CreateStreaming(48000);
    ASSERT_TRUE(driver);
    const HANDLE other = Open(path);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    ClockSourceSelection clock{};
    ASSERT_TRUE(KsPropertyRequest(other, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE,
                                  KSPROPERTY_TYPE_GET, &clock, sizeof clock));
    ASSERT_TRUE(machine::WaitUntil([] { return g_host.Count() >= 4; }));
    const size_t changed = g_host.Count();
    if (c.spdifRate == 0) {
      ULONG rate = 96000;
      ASSERT_TRUE(KsPropertyRequest(other, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE,
                                    KSPROPERTY_TYPE_SET, &rate, sizeof rate));
    } else {
      ASSERT_EQ(machine().ControlTavra(kPort, machine::TavraAction::ExternalClock, kSpdifEntity, c.spdifRate), 0u);
      clock.current = kSpdifSource;
      ASSERT_TRUE(KsPropertyRequest(other, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE,
                                    KSPROPERTY_TYPE_SET, &clock, sizeof clock));
    }
    ASSERT_TRUE(machine::WaitUntil([] { return !g_host.Messages().empty(); }));
    const size_t told = g_host.Count();
    ASSERT_TRUE(machine::WaitUntil([&] { return g_host.Count() >= told + 4; }));
    EXPECT_LE(told - changed, kTellBound);
    EXPECT_EQ(g_host.Messages(), std::vector<LONG>{kAsioResetRequest});
    ASIOSampleRate rate = 0;
    EXPECT_EQ(driver->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 96000.0);
    EXPECT_EQ(driver->stop(), ASE_OK);
    const std::vector<Switch> switches = g_host.Switches();
    std::vector<size_t> flagged;
    for (size_t k = 0; k < switches.size(); ++k)
      if (switches[k].time.timeInfo.flags & kSampleRateChanged) flagged.push_back(k);
    ASSERT_EQ(flagged.size(), 1u) << "one switch says the rate changed";
    EXPECT_GE(flagged[0], changed);
    EXPECT_LE(flagged[0], told);
    for (size_t k = 0; k < switches.size(); ++k)
      EXPECT_EQ(switches[k].time.timeInfo.sampleRate, k < flagged[0] ? 48000.0 : 96000.0) << k;
    {
      std::lock_guard guard(g_host.lock);
      EXPECT_TRUE(g_host.rateChanges.empty()) << "the reset request is the one message";
    }
    CloseHandle(other);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    Release(driver);
    ASSERT_TRUE(machine().UnplugTavra(kPort).Succeeded());
  }
}

// A host thread of its own reports each half (outputReady) and reads the
// position while the switch thread calls the host, and the host changes the
// rate twice meanwhile: every call answers and the switches go on. The
// fields both threads use are the ones ThreadSanitizer watches here
// (scripts/test.sh).
TEST_F(AsioStreamingTest, HostCallsFromAnotherThreadWhileTheSwitchThreadRuns) {
  Arrive(kPort);
  IASIO *driver = CreateStreaming(48000);
  ASSERT_TRUE(driver);
  std::atomic<bool> done{false};
  std::atomic<int> refused{0};
  std::atomic<size_t> reported{0};
  std::thread reporter([&] {
    size_t seen = 0;
    while (!done) {
      const size_t now = g_host.Count();
      if (now == seen) {
        std::this_thread::yield();
        continue;
      }
      seen = now;
      ASIOSamples position{};
      ASIOTimeStamp stamp{};
      if (driver->outputReady() != ASE_OK || driver->getSamplePosition(&position, &stamp) != ASE_OK) ++refused;
      ++reported;
    }
  });
  for (ASIOSampleRate rate : {44100.0, 48000.0}) {
    const size_t before = g_host.Count();
    EXPECT_EQ(driver->setSampleRate(rate), ASE_OK);
    EXPECT_TRUE(machine::WaitUntil([&] { return g_host.Count() >= before + 4; })) << rate;
  }
  done = true;
  reporter.join();
  EXPECT_EQ(refused, 0);
  EXPECT_GT(reported, 0u);
  StopDisposeRelease(driver);
}

// The switch thread runs in the "Pro Audio" class at class priority 2, and
// the process asks for 1 ms timers while it runs (and no longer after).
// A second host's opening does not see the stream (the probe reads a fresh
// handle's session state) and succeeds.
TEST_F(AsioStreamingTest, TheSwitchThreadRunsAsProAudioBesideASecondHost) {
  Arrive(kPort);
  const UINT timerRequests = platform::TimerPeriodRequests(1);
  IASIO *driver = CreateStreaming();
  ASSERT_TRUE(driver);
  ASSERT_TRUE(machine::WaitUntil([] { return g_host.Count() >= 2; }));
  IASIO *second = Create(kPackageGuid);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->init(nullptr), ASIOTrue);
  Release(second);
  EXPECT_EQ(driver->stop(), ASE_OK);
  for (const Switch &s : g_host.Switches()) {
    EXPECT_EQ(s.mmClass.task, "Pro Audio");
    EXPECT_EQ(s.mmClass.priority, AVRT_PRIORITY_CRITICAL);
    EXPECT_EQ(s.threadPriority, THREAD_PRIORITY_NORMAL) << "the class, not the thread priority";
    EXPECT_EQ(s.timerRequests, timerRequests + 1);
  }
  EXPECT_TRUE(machine::WaitUntil([&] { return platform::TimerPeriodRequests(1) == timerRequests; }));
  Release(driver);
}

// A switch held for longer than stop waits: the stop leaves that thread to
// end on its own, and every callback after a new start comes from the new
// thread. The process asks for 1 ms timers once while either thread
// lives, and no longer once both have ended.
TEST_F(AsioStreamingTest, AThreadHeldAcrossStopAndStartNeverCallsAgain) {
  Arrive(kPort);
  const UINT timerRequests = platform::TimerPeriodRequests(1);
  IASIO *driver = CreateWithStereoBuffers();
  ASSERT_TRUE(driver);
  g_host.hold = true;
  ASSERT_EQ(driver->start(), ASE_OK);
  ASSERT_TRUE(machine::WaitUntil([] { return g_host.holding.load(); }));
  const DWORD held = g_host.Switches().front().thread;
  EXPECT_EQ(driver->stop(), ASE_OK);
  ASSERT_EQ(driver->start(), ASE_OK);
  Sleep(1000);
  g_host.hold = false;
  const size_t before = g_host.Count();
  ASSERT_TRUE(machine::WaitUntil([&] { return g_host.Count() >= before + 6; }));
  EXPECT_EQ(driver->stop(), ASE_OK);
  const std::vector<Switch> switches = g_host.Switches();
  for (size_t k = 1; k < switches.size(); ++k) EXPECT_NE(switches[k].thread, held) << k;
  for (const Switch &s : switches) EXPECT_EQ(s.timerRequests, timerRequests + 1);
  Release(driver);
  EXPECT_TRUE(machine::WaitUntil([&] { return platform::TimerPeriodRequests(1) == timerRequests; }));
}

// After 'Ob03' the time information carries the master's own position,
// read at each wake, and getSamplePosition asks the master for it.
TEST_F(AsioStreamingTest, DevicePositionModeReadsTheMastersPosition) {
  Arrive(kPort);
  IASIO *driver = CreateInitialised();
  ASSERT_TRUE(driver);
  ASSERT_EQ(driver->setSampleRate(48000), ASE_OK);
  ASSERT_EQ(driver->future(0x4F623033 /* 'Ob03' */, nullptr), ASE_SUCCESS);
  ASSERT_EQ(CreateStereoBuffers(driver), ASE_OK);
  ASSERT_EQ(driver->start(), ASE_OK);
  ASSERT_TRUE(machine::WaitUntil([] { return g_host.Count() >= 6; }));
  const size_t reads = Requests(KSPROPERTY_DIRECTSTREAMING_POSITION);
  ASIOSamples position{};
  ASIOTimeStamp stamp{};
  EXPECT_EQ(driver->getSamplePosition(&position, &stamp), ASE_OK);
  EXPECT_GE(Requests(KSPROPERTY_DIRECTSTREAMING_POSITION), reads + 1);
  EXPECT_EQ(Joined(position.hi, position.lo) % 256, 0u);
  EXPECT_GT(Joined(stamp.hi, stamp.lo), 0u);
  EXPECT_EQ(driver->stop(), ASE_OK);
  // The kernel restarts a stream that fell behind (its position starts
  // again), so the positions need not grow on a loaded machine.
  for (const Switch &s : g_host.Switches()) {
    const unsigned long long device = Joined(s.time.timeInfo.samplePosition.hi, s.time.timeInfo.samplePosition.lo);
    EXPECT_EQ(device % 256, 0u);
    EXPECT_EQ(Joined(s.time.timeCode.timeCodeSamples.hi, s.time.timeCode.timeCodeSamples.lo), device);
    EXPECT_GT(Joined(s.time.timeInfo.systemTime.hi, s.time.timeInfo.systemTime.lo), 0u) << "the performance counter";
  }
  Release(driver);
}

// An unplug while streaming: one reset request (and the workstation host's
// private 207 once the workstation flag is set), the stream stopped, every
// handle closed; the release leaves nothing behind.
TEST_F(AsioStreamingTest, AnUnplugWhileStreamingAsksForAReset) {
  for (bool workstation : {false, true}) {
    SCOPED_TRACE(workstation ? "workstation flag" : "no workstation flag");
    g_host.Reset(1);
    Arrive(kPort);
    const long threads = Threads();
    const auto files = machine().DeviceCounts();
    IASIO *driver = CreateInitialised();
    ASSERT_TRUE(driver);
    if (workstation) {
      ASSERT_EQ(driver->future(0x437A3032 /* 'Cz02' */, nullptr), ASE_SUCCESS);
    }
    ASSERT_EQ(CreateStereoBuffers(driver), ASE_OK);
    ASSERT_EQ(driver->start(), ASE_OK);
    ASSERT_TRUE(machine::WaitUntil([] { return g_host.Count() >= 4; }));
    ASSERT_TRUE(machine().UnplugTavra(kPort).Succeeded());
    LONG sizes[4] = {};
    EXPECT_TRUE(machine::WaitUntil(
        [&] { return driver->getBufferSize(&sizes[0], &sizes[1], &sizes[2], &sizes[3]) == ASE_HWMalfunction; }));
    const std::vector<LONG> expected =
        workstation ? std::vector<LONG>{kAsioResetRequest, 207} : std::vector<LONG>{kAsioResetRequest};
    EXPECT_TRUE(machine::WaitUntil([&] { return g_host.Messages().size() >= expected.size(); }));
    EXPECT_EQ(g_host.Messages(), expected);
    const size_t count = g_host.Count();
    Sleep(50);
    EXPECT_EQ(g_host.Count(), count) << "the stream stopped";
    EXPECT_EQ(driver->start(), ASE_HWMalfunction);
    Release(driver);
    EXPECT_TRUE(machine::WaitUntil([&] { return Threads() == threads; }));
    EXPECT_TRUE(machine::WaitUntil([&] { return machine().DeviceCounts()->files <= files->files; }));
  }
}

// An unplug's stop takes the switch thread out while the host's callback
// is held in it; the host's own disposeBuffers or release right after must
// still wait for that callback before the blocks go: neither returns while
// the callback runs.
TEST_F(AsioStreamingTest, AfterAnUnplugTheHostsDisposeWaitsForTheCallbackInFlight) {
  const struct {
    const char *what;
    bool release;
  } cases[] = {{"disposeBuffers", false}, {"release", true}};
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    g_host.Reset(1);
    Arrive(kPort);
    const long threads = Threads();
    IASIO *driver = CreateWithStereoBuffers();
    ASSERT_TRUE(driver);
    std::atomic<bool> returned{false};
    std::atomic<bool> returnedUnderCallback{false};
    g_host.onLetGo = [&] { returnedUnderCallback = returned.load(); };
    g_host.hold = true;
    ASSERT_EQ(driver->start(), ASE_OK);
    ASSERT_TRUE(machine::WaitUntil([] { return g_host.holding.load(); }));
    ASSERT_TRUE(machine().UnplugTavra(kPort).Succeeded());
    ASSERT_TRUE(machine::WaitUntil([] { return !g_host.Messages().empty(); }));
    std::thread host([&] {
      if (c.release)
        Release(driver);
      else
        EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
      returned = true;
    });
    // The call cannot return while the callback is held; on a driver that
    // does not wait it returns at once.
    EXPECT_FALSE(machine::WaitUntil([&] { return returned.load(); }, std::chrono::milliseconds(500)))
        << "returned while the host's callback was in flight";
    g_host.hold = false;
    host.join();
    EXPECT_FALSE(returnedUnderCallback) << "the blocks went while the host's callback used them";
    Release(driver);
    EXPECT_TRUE(machine::WaitUntil([&] { return Threads() == threads; }));
  }
}

// A host that releases the driver inside its reset request (an unplug's)
// ends it cleanly: the release returns, and every thread of the driver
// ends, with or without a stream and with the workstation flag (whose 207
// a released driver no longer sends).
TEST_F(AsioStreamingTest, AReleaseInsideTheResetRequestEndsCleanly) {
  const struct {
    const char *what;
    bool stream;
    bool workstation;
  } cases[] = {
      {"streaming", true, false}, {"buffers, not started", false, false}, {"streaming, workstation flag", true, true}};
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    g_host.Reset(1);
    Arrive(kPort);
    const long threads = Threads();
    IASIO *driver = CreateInitialised();
    ASSERT_TRUE(driver);
    if (c.workstation) {
      ASSERT_EQ(driver->future(0x437A3032 /* 'Cz02' */, nullptr), ASE_SUCCESS);
    }
    ASSERT_EQ(CreateStereoBuffers(driver), ASE_OK);
    if (c.stream) {
      ASSERT_EQ(driver->start(), ASE_OK);
      ASSERT_TRUE(machine::WaitUntil([] { return g_host.Count() >= 2; }));
    }
    Disown(driver);
    g_host.releaseOnReset = driver;
    ASSERT_TRUE(machine().UnplugTavra(kPort).Succeeded());
    EXPECT_TRUE(machine::WaitUntil([] { return g_host.releasedOnReset.load(); })) << "the release returned";
    EXPECT_TRUE(machine::WaitUntil([&] { return Threads() == threads; }));
    EXPECT_EQ(g_host.Messages(), std::vector<LONG>{kAsioResetRequest});
    CoFreeUnusedLibraries();
  }
}

// Inside its buffer switch a host stops, disposes or releases the driver:
// each call returns without the switch thread waiting for itself, no
// callback follows, and a release there ends every thread of the driver.
TEST_F(AsioStreamingTest, StopDisposeAndReleaseInsideTheBufferSwitchNeverWaitForThemselves) {
  Arrive(kPort);
  const struct {
    const char *what;
    bool stop, dispose;
  } cases[] = {
      {"stop, then release", true, false}, {"disposeBuffers, then release", false, true}, {"release", false, false}};
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    g_host.Reset(1);
    const long threads = Threads();
    const UINT timerRequests = platform::TimerPeriodRequests(1);
    IASIO *driver = CreateWithStereoBuffers();
    ASSERT_TRUE(driver);
    std::atomic<bool> returned{false};
    ASIOError stopped = ASE_OK, disposed = ASE_OK;
    Disown(driver);
    g_host.onFirstSwitch = [&] {
      if (c.stop) stopped = driver->stop();
      if (c.dispose) disposed = driver->disposeBuffers();
      driver->Release();
      returned = true;
    };
    ASSERT_EQ(driver->start(), ASE_OK);
    ASSERT_TRUE(machine::WaitUntil([&] { return returned.load(); })) << "the calls returned in the callback";
    EXPECT_EQ(stopped, ASE_OK);
    EXPECT_EQ(disposed, ASE_OK);
    EXPECT_TRUE(machine::WaitUntil([&] { return Threads() == threads; }));
    EXPECT_EQ(g_host.Count(), 1u) << "no callback after the one that ended the stream";
    EXPECT_TRUE(machine::WaitUntil([&] { return platform::TimerPeriodRequests(1) == timerRequests; }));
    CoFreeUnusedLibraries();
  }
}

// After an unplug nothing can stream: createBuffers answers
// ASE_HWMalfunction at once, as the device calls do, and asks the host
// nothing, whether buffers existed before or not.
TEST_F(AsioStreamingTest, CreateBuffersAfterAnUnplugAnswersHardwareMalfunction) {
  const struct {
    const char *what;
    bool buffersBefore;
  } cases[] = {{"after init", false}, {"after buffers were created", true}};
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    g_host.Reset(1);
    Arrive(kPort);
    IASIO *driver = CreateInitialised();
    ASSERT_TRUE(driver);
    if (c.buffersBefore) {
      ASSERT_EQ(CreateStereoBuffers(driver), ASE_OK);
    }
    ASSERT_TRUE(machine().UnplugTavra(kPort).Succeeded());
    LONG sizes[4] = {};
    ASSERT_TRUE(machine::WaitUntil(
        [&] { return driver->getBufferSize(&sizes[0], &sizes[1], &sizes[2], &sizes[3]) == ASE_HWMalfunction; }));
    const int questions = g_host.timeInfoQuestions;
    std::vector<ASIOBufferInfo> infos = StereoPair();
    EXPECT_EQ(driver->createBuffers(infos.data(), static_cast<LONG>(infos.size()), 256, &g_callbacks),
              ASE_HWMalfunction);
    EXPECT_EQ(g_host.timeInfoQuestions, questions) << "the host is asked nothing";
    EXPECT_EQ(driver->start(), ASE_HWMalfunction);
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    Release(driver);
  }
}

// Two host threads start at once, round after round: one switch thread
// runs (every switch comes from one thread), and a stop ends it (no switch
// thread is left).
TEST_F(AsioStreamingTest, TwoStartsAtOnceStartOneSwitchThread) {
  Arrive(kPort);
  const long threads = Threads();
  IASIO *driver = CreateWithStereoBuffers();
  ASSERT_TRUE(driver);
  const long idle = Threads();
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    g_host.Reset(1);
    std::atomic<int> ready{0};
    ASIOError results[2] = {};
    std::vector<std::thread> hosts;
    for (ASIOError &result : results)
      hosts.emplace_back([&] {
        ++ready;
        while (ready < 2) std::this_thread::yield();
        result = driver->start();
      });
    for (std::thread &host : hosts) host.join();
    EXPECT_EQ(results[0], ASE_OK);
    EXPECT_EQ(results[1], ASE_OK);
    ASSERT_TRUE(machine::WaitUntil([] { return g_host.Count() >= 4; }));
    ASSERT_EQ(driver->stop(), ASE_OK);
    const std::vector<Switch> switches = g_host.Switches();
    for (const Switch &s : switches) EXPECT_EQ(s.thread, switches[0].thread);
    EXPECT_TRUE(machine::WaitUntil([&] { return Threads() == idle; })) << "no switch thread left";
  }
  EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
  Release(driver);
  EXPECT_TRUE(machine::WaitUntil([&] { return Threads() == threads; }));
}

// A host thread reads the position over and over while the stream runs and
// the rate changes twice: every answer is one switch's position with that
// switch's time, as the host got them in its time information.
TEST_F(AsioStreamingTest, APositionAndItsTimeComeFromOneSwitch) {
  Arrive(kPort);
  IASIO *driver = CreateStreaming(48000);
  ASSERT_TRUE(driver);
  std::atomic<bool> done{false};
  std::vector<std::pair<unsigned long long, unsigned long long>> answers;  // position, time; each change
  std::thread reader([&] {
    std::pair<unsigned long long, unsigned long long> last{};
    while (!done) {
      ASIOSamples position{};
      ASIOTimeStamp stamp{};
      ASSERT_EQ(driver->getSamplePosition(&position, &stamp), ASE_OK);
      const std::pair answer{Joined(position.hi, position.lo), Joined(stamp.hi, stamp.lo)};
      if (answer != last && answer.first > 0) answers.push_back(answer);
      last = answer;
    }
  });
  for (ASIOSampleRate rate : {44100.0, 48000.0}) {
    const size_t before = g_host.Count();
    EXPECT_EQ(driver->setSampleRate(rate), ASE_OK);
    EXPECT_TRUE(machine::WaitUntil([&] { return g_host.Count() >= before + 40; })) << rate;
  }
  done = true;
  reader.join();
  EXPECT_EQ(driver->stop(), ASE_OK);
  std::map<unsigned long long, unsigned long long> timeAt;  // position -> time of its switch
  for (const Switch &s : g_host.Switches())
    timeAt[Joined(s.time.timeInfo.samplePosition.hi, s.time.timeInfo.samplePosition.lo)] =
        Joined(s.time.timeInfo.systemTime.hi, s.time.timeInfo.systemTime.lo);
  size_t mixed = 0;
  for (auto [position, time] : answers) {
    auto at = timeAt.find(position);
    if (at == timeAt.end() || at->second != time) ++mixed;
  }
  EXPECT_GT(answers.size(), 40u);
  EXPECT_EQ(mixed, 0u) << "answers pairing one switch's position with another's time, of " << answers.size();
  EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
  Release(driver);
}

// A thousand starts and stops with buffers and a thousand without leave
// the process's threads, the machine's handles, the kernel's locked ranges
// and the 1 ms timer requests as they were.
TEST_F(AsioStreamingTest, AThousandStartsAndStopsLeaveNothingBehind) {
  Arrive(kPort);
  IASIO *driver = CreateInitialised();
  ASSERT_TRUE(driver);
  const long threads = Threads();
  const auto counts = machine().Counts();
  const auto io = machine().DeviceCounts();
  ASSERT_TRUE(counts && io);
  const UINT timerRequests = platform::TimerPeriodRequests(1);
  for (bool buffers : {true, false}) {
    SCOPED_TRACE(buffers ? "with buffers" : "without buffers");
    if (buffers) {
      ASSERT_EQ(CreateStereoBuffers(driver), ASE_OK);
    }
    for (int k = 0; k < 1000; ++k) {
      ASSERT_EQ(driver->start(), buffers ? ASE_OK : ASE_NotPresent) << k;
      ASSERT_EQ(driver->stop(), ASE_OK) << k;
    }
    EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
    EXPECT_TRUE(machine::WaitUntil([&] { return Threads() == threads; }));
    EXPECT_TRUE(machine::WaitUntil([&] { return machine().Counts()->handles == counts->handles; }))
        << machine().Counts()->handles << " handles, " << counts->handles << " before";
    EXPECT_TRUE(machine::WaitUntil([&] { return machine().DeviceCounts()->lockedRanges == io->lockedRanges; }));
    EXPECT_EQ(platform::TimerPeriodRequests(1), timerRequests);
  }
  Release(driver);
}

}  // namespace
}  // namespace AsioTesting
