// The round trip through a simulated Tavra in loopback on the kernel's
// stepped clock, with this test process as the host in lockstep with it:
// the kernel moves one USB frame (1 ms) at a time, and after each step the
// test waits (bounded) until the host has answered every half the kernel
// has signalled, its filled-half report sent from inside the callback
// (outputReady). No half is ever late, so the figure is the path's own:
// one constant for every sample of a run and for every run of the same
// scenario.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <LoopbackMeter.h>

#include "AsioDeviceFixture.h"

namespace AsioTesting {
namespace {

constexpr uint32_t kPort = 1;
constexpr LONG kDevicePositionMode = 0x4F623033;  // 'Ob03'
constexpr LONG kReadErrorCount = 0x4F623031;     // 'Ob01'
constexpr LONG kWorkstation = 0x437A3032;        // 'Cz02'
constexpr LONG kSetOption = 0x437A3035;          // 'Cz05'
constexpr LONG kSpdifSource = 2;                 // the driver's list: internal, AES/EBU, S/PDIF
constexpr uint32_t kSpdifEntity = 0x83;
constexpr int64_t kUsbFrame = 10'000;             // 1 ms in 100 ns units
// The simulated device returns its playback once this much is queued.
constexpr int64_t kLoopbackDelayFrames = 256;

int64_t Joined(const ASIOSamples &samples) {
  return static_cast<int64_t>(static_cast<uint64_t>(samples.hi) << 32 | samples.lo);
}

// Heap allocations (operator new) on the driver's buffer-switch thread,
// counted from the host's first switch on.
std::atomic<std::thread::id> g_switchThread{};
std::atomic<uint64_t> g_switchThreadAllocations{0};

}  // namespace
}  // namespace AsioTesting

void *operator new(std::size_t size) {
  if (std::this_thread::get_id() == AsioTesting::g_switchThread.load(std::memory_order_relaxed))
    AsioTesting::g_switchThreadAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void *block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
void operator delete(void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }

namespace AsioTesting {
namespace {

// The host: its callbacks are plain functions, so they reach it here.
struct LockstepHost {
  IASIO *driver = nullptr;
  AsioHost::LoopbackMeter *meter = nullptr;  // null: the halves are left as they are
  HANDLE answered = nullptr;  // auto-reset: set after each answered switch
  // While `late` is set a switch is entered and then waits for `go`.
  std::atomic<bool> late{false};
  HANDLE go = nullptr;  // auto-reset
  std::atomic<uint64_t> entered{0};
  std::atomic<uint64_t> answers{0};
  std::atomic<uint64_t> resets{0};
  std::mutex lock;
  std::vector<LONG> messages;  // 200 and above

  void Reset() {
    answers = entered = resets = 0;
    late = false;
    std::lock_guard guard(lock);
    messages.clear();
  }
  std::vector<LONG> Messages() {
    std::lock_guard guard(lock);
    return messages;
  }
};
LockstepHost g_host;

ASIOTime *OnSwitchTimeInfo(ASIOTime *time, LONG index, ASIOBool) {
  if (g_host.entered++ == 0) g_switchThread = std::this_thread::get_id();
  if (g_host.late && WaitForSingleObject(g_host.go, machine::kWaitBoundMs) != WAIT_OBJECT_0)
    ADD_FAILURE() << "the late host was never let go";
  if (g_host.meter) g_host.meter->Switch(index, Joined(time->timeInfo.samplePosition));
  g_host.driver->outputReady();
  ++g_host.answers;
  SetEvent(g_host.answered);
  return nullptr;
}

void OnSwitch(LONG, ASIOBool) { ADD_FAILURE() << "the host asked for time information"; }

LONG OnMessage(LONG selector, LONG, void *, double *) {
  if (selector == kAsioSupportsTimeInfo) return 1;
  if (selector == kAsioResetRequest) ++g_host.resets;
  if (selector >= 200) {
    std::lock_guard guard(g_host.lock);
    g_host.messages.push_back(selector);
  }
  return 0;
}

void OnRate(ASIOSampleRate) {}

ASIOCallbacks g_callbacks = {OnSwitch, OnRate, OnMessage, OnSwitchTimeInfo};

struct Figures {
  int64_t roundTrip, smallest, largest;
  uint64_t checked, mismatches, resyncs, resets, messages;
  LONG input, output;
  uint64_t allocations;  // on the switch thread, from its first switch
};

class AsioLockstepTest : public AsioDeviceFixture {
 protected:
  std::optional<machine::MachineConfig> BootConfig() const override {
    machine::MachineConfig config;
    config.kernelStepped = true;
    return config;
  }

  void SetUp() override {
    AsioDeviceFixture::SetUp();
    if (HasFatalFailure()) return;
    m_clock = machine::Machine::Connect(root());
    ASSERT_TRUE(m_clock);
    g_host.answered = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_host.go = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_host.Reset();
    Tick(true);
  }
  // The unplug needs the kernel to move; the machine's stop then has
  // nothing left to wait for.
  void TearDown() override {
    if (m_clock) {
      Tick(true);
      machine().UnplugTavra(kPort);
      Tick(false);
      m_clock.reset();
    }
    for (HANDLE *event : {&g_host.answered, &g_host.go}) {
      if (*event) CloseHandle(*event);
      *event = nullptr;
    }
    AsioDeviceFixture::TearDown();
  }

  // Outside the lockstep (plugging, opening, rate changes, the stop) the
  // kernel moves a frame at a time on a thread of its own, so that the
  // device's requests complete. The clock has a connection of its own: a
  // plug's request waits on the machine's for the steps.
  void Tick(bool on) {
    if (on == m_ticker.joinable()) return;
    if (on) {
      m_ticking = true;
      m_ticker = std::thread([this] {
        while (m_ticking) {
          m_clock->StepKernel(kUsbFrame);
          std::this_thread::yield();
        }
      });
    } else {
      m_ticking = false;
      m_ticker.join();
    }
  }

  // The lockstep: one USB frame, then a wait (bounded) until the host has
  // answered every half the kernel has signalled; until `done`. In
  // device-position mode the position read is the kernel's, and the kernel
  // signals a half from its third switch on, one switch per buffer of
  // position (the start's own is the first).
  template <class Done>
  void StepUntil(IASIO *driver, LONG size, Done done) {
    while (!done()) {
      ASSERT_TRUE(m_clock->StepKernel(kUsbFrame)) << "the kernel is not stepped";
      ASIOSamples position{};
      ASIOTimeStamp stamp{};
      ASSERT_EQ(driver->getSamplePosition(&position, &stamp), ASE_OK);
      const int64_t signalled = Joined(position) / size - 1;
      while (static_cast<int64_t>(g_host.answers.load()) < signalled)
        ASSERT_EQ(WaitForSingleObject(g_host.answered, machine::kWaitBoundMs), WAIT_OBJECT_0)
            << "the host did not answer half " << g_host.answers << " of " << signalled;
    }
  }

  // The start's request waits for the device's next frames, and holds the
  // driver's device lock meanwhile (so the position cannot be read): it
  // runs on a thread of its own while the kernel moves a frame at a time,
  // each step followed by a bounded wait for the start's return. The
  // kernel signals nothing during the two periods after its start, which
  // leaves the lockstep room to take over.
  void Start(IASIO *driver) {
    std::atomic<bool> done{false};
    ASIOError result = ASE_OK;
    std::thread starter([&] {
      result = driver->start();
      done = true;
    });
    while (!done) {
      if (!m_clock->StepKernel(kUsbFrame)) break;
      machine::WaitUntil([&] { return done.load(); }, std::chrono::milliseconds(50));
    }
    starter.join();
    EXPECT_EQ(result, ASE_OK);
  }

  // Streams `switches` halves of `size` frames at `rate` in lockstep with
  // the 6 outputs looped back on the 6 inputs.
  Figures Lockstep(double rate, LONG size, uint64_t switches) {
    Tick(true);
    IASIO *driver = CreateInitialised();
    if (!driver) return {};
    EXPECT_EQ(driver->setSampleRate(rate), ASE_OK);
    EXPECT_EQ(driver->future(kDevicePositionMode, nullptr), ASE_SUCCESS);
    std::vector<ASIOBufferInfo> infos;
    for (LONG c = 0; c < 6; ++c) infos.push_back({ASIOTrue, c, {}});
    for (LONG c = 0; c < 6; ++c) infos.push_back({ASIOFalse, c, {}});
    EXPECT_EQ(driver->createBuffers(infos.data(), static_cast<LONG>(infos.size()), size, &g_callbacks), ASE_OK);
    Figures figures{};
    EXPECT_EQ(driver->getLatencies(&figures.input, &figures.output), ASE_OK);
    AsioHost::LoopbackMeter meter(infos.data(), static_cast<LONG>(infos.size()), size, switches);
    g_host.driver = driver;
    g_host.meter = &meter;
    g_host.Reset();
    g_switchThreadAllocations = 0;
    Tick(false);
    Start(driver);
    StepUntil(driver, size, [&] { return meter.Switches() >= switches; });
    figures.allocations = g_switchThreadAllocations;
    g_switchThread = std::thread::id();
    Tick(true);
    EXPECT_EQ(driver->stop(), ASE_OK);
    figures.roundTrip = meter.RoundTrip();
    figures.smallest = meter.SmallestRoundTrip();
    figures.largest = meter.LargestRoundTrip();
    figures.checked = meter.Checked();
    figures.mismatches = meter.Mismatches();
    figures.resyncs = meter.Resyncs();
    figures.resets = g_host.resets;
    figures.messages = g_host.Messages().size();
    g_host.meter = nullptr;
    Release(driver);
    return figures;
  }

  std::unique_ptr<machine::Machine> m_clock;

 private:
  std::atomic<bool> m_ticking{false};
  std::thread m_ticker;
};

// Every rate with its smallest buffer and with 512 frames, and 1024 frames,
// which the kernel splits into two engine periods: every sample of a run
// comes back at one round trip,
// and nothing is late or lost. A second run (a Tavra freshly plugged again)
// gives the same figure within one USB frame: the steps the setup takes
// while the clock moves on its own decide where in the device's frames the
// stream starts, and with it how the periods fall against the packets.
TEST_F(AsioLockstepTest, TheRoundTripIsOneConstant) {
  const struct {
    double rate;
    LONG size;
  } cases[] = {{44100, 64}, {48000, 64}, {88200, 128}, {96000, 128}, {44100, 512},
               {48000, 512}, {88200, 512}, {96000, 512}, {48000, 1024}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.size << " frames");
    const uint64_t switches = 40 + 4096 / static_cast<uint64_t>(c.size);
    Figures runs[2];
    for (Figures &run : runs) {
      Arrive(kPort);
      ASSERT_EQ(machine().ControlTavra(kPort, machine::TavraAction::Loopback, 1), 0u);
      run = Lockstep(c.rate, c.size, switches);
      ASSERT_TRUE(machine().UnplugTavra(kPort).Succeeded());
      EXPECT_GE(run.roundTrip, kLoopbackDelayFrames);
      EXPECT_EQ(run.smallest, run.roundTrip);
      EXPECT_EQ(run.largest, run.roundTrip);
      EXPECT_GT(run.checked, 0u);
      EXPECT_EQ(run.mismatches, 0u);
      EXPECT_EQ(run.resyncs, 0u);
      EXPECT_EQ(run.resets, 0u);
      EXPECT_EQ(run.messages, 0u);
    }
    const int64_t usbFrame = static_cast<int64_t>(c.rate + 999) / 1000;
    EXPECT_LE(std::abs(runs[1].roundTrip - runs[0].roundTrip), usbFrame);
    std::printf("%g Hz, %d frames: round trips %lld and %lld, latencies %d + %d = %d\n", c.rate,
                static_cast<int>(c.size), static_cast<long long>(runs[0].roundTrip),
                static_cast<long long>(runs[1].roundTrip), static_cast<int>(runs[0].input),
                static_cast<int>(runs[0].output), static_cast<int>(runs[0].input + runs[0].output));
  }
}

// Ten seconds of stepped time at 48000 Hz with the smallest buffer while
// the device's clock runs 100 ppm fast: the USB packets follow it, and the
// host still sees every half in time, one round trip throughout, no status
// message and no reset request.
TEST_F(AsioLockstepTest, TenSecondsWithAHundredPpmOfDriftStayClean) {
  Arrive(kPort);
  ASSERT_EQ(machine().ControlTavra(kPort, machine::TavraAction::Loopback, 1), 0u);
  ASSERT_EQ(machine().ControlTavra(kPort, machine::TavraAction::ClockDrift, 100), 0u);
  const uint64_t switches = 10 * 48000 / 64;
  const Figures run = Lockstep(48000, 64, switches);
  std::printf("%llu switches, %llu heap allocations on the switch thread (%.2f per switch)\n",
              static_cast<unsigned long long>(switches), static_cast<unsigned long long>(run.allocations),
              static_cast<double>(run.allocations) / static_cast<double>(switches));
  EXPECT_GE(run.roundTrip, kLoopbackDelayFrames);
  EXPECT_EQ(run.smallest, run.roundTrip);
  EXPECT_EQ(run.largest, run.roundTrip);
  EXPECT_GT(run.checked, 0u);
  EXPECT_EQ(run.mismatches, 0u);
  EXPECT_EQ(run.resyncs, 0u);
  EXPECT_EQ(run.resets, 0u);
  EXPECT_EQ(run.messages, 0u);
}

// The kernel's status bits, each on several switches in a row: one message
// for the word (none without the extensions that enable it), every refused
// report counted ('Ob01' reads the count and clears it). The clock states
// are the simulated device's, as its 750 ms poll sees them while the stream
// runs: S/PDIF selected without a signal (not locked), or locked at 44100
// while the stream runs at 48000. A late half is the host's own: it holds
// its switch while the kernel runs two more periods.
TEST_F(AsioLockstepTest, StatusWordsAreReportedOnceAndCountedEachTime) {
  Arrive(kPort);
  const struct {
    const char *what;
    bool workstation;
    LONG option;
    bool late;
    uint32_t signal;  // S/PDIF's rate once streaming, 0: no signal
    std::vector<LONG> messages;
  } cases[] = {
      {"not locked, workstation flag", true, 0, false, 0, {209}},
      {"not locked", false, 0, false, 0, {}},
      {"locked at another rate, workstation flag", true, 0, false, 44100, {208}},
      {"a late half, option word", false, 1, true, 0, {201}},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    Tick(true);
    IASIO *driver = CreateInitialised();
    ASSERT_TRUE(driver);
    ASSERT_EQ(driver->setClockSource(0), ASE_OK);
    ASSERT_EQ(driver->setSampleRate(48000), ASE_OK);
    ASSERT_EQ(machine().ControlTavra(kPort, machine::TavraAction::ExternalClock, kSpdifEntity, 48000), 0u);
    if (c.workstation) {
      EXPECT_EQ(driver->future(kWorkstation, nullptr), ASE_SUCCESS);
    }
    LONG option = c.option;
    if (option) {
      EXPECT_EQ(driver->future(kSetOption, &option), ASE_SUCCESS);
    }
    EXPECT_EQ(driver->future(kDevicePositionMode, nullptr), ASE_SUCCESS);
    if (!c.late) {
      ASSERT_EQ(driver->setClockSource(kSpdifSource), ASE_OK);
    }
    ASIOBufferInfo infos[] = {{ASIOTrue, 0, {}}, {ASIOFalse, 0, {}}};
    ASSERT_EQ(driver->createBuffers(infos, 2, 64, &g_callbacks), ASE_OK);
    g_host.driver = driver;
    g_host.Reset();
    auto errors = [&] {
      ULONG count = 0;
      EXPECT_EQ(driver->future(kReadErrorCount, &count), ASE_SUCCESS);
      return count;
    };
    Tick(false);
    Start(driver);
    StepUntil(driver, 64, [] { return g_host.answers >= 4; });
    EXPECT_EQ(errors(), 0u) << "nothing was refused before";
    if (!c.late) {
      ASSERT_EQ(machine().ControlTavra(kPort, machine::TavraAction::ExternalClock, kSpdifEntity, c.signal), 0u);
      // Until the poll has seen it, then three more switches.
      StepUntil(driver, 64, [&] { return errors() > 0; });
      const uint64_t from = g_host.answers;
      StepUntil(driver, 64, [&] { return g_host.answers >= from + 3; });
    } else {
      g_host.late = true;
      for (uint64_t round = 0; round < 4 && !HasFailure(); ++round) {
        while (g_host.entered <= g_host.answers) ASSERT_TRUE(m_clock->StepKernel(kUsbFrame));
        for (int ms = 0; ms < 3; ++ms) ASSERT_TRUE(m_clock->StepKernel(kUsbFrame));
        SetEvent(g_host.go);
        ASSERT_TRUE(machine::WaitUntil([&] { return g_host.answers > round + 4; }));
        if (round == 0) {
          EXPECT_GT(errors(), 0u);
        }
      }
      g_host.late = false;
      SetEvent(g_host.go);
    }
    EXPECT_EQ(errors(), 3u);
    EXPECT_EQ(errors(), 0u) << "the read clears the count";
    Tick(true);
    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(g_host.Messages(), c.messages);
    EXPECT_EQ(g_host.resets, 0u);
    Release(driver);
  }
}

}  // namespace
}  // namespace AsioTesting
