// The ASIO driver in lockstep with the kernel's stepped clock
// (AsioLockstepFixture.h): ten seconds with the device's clock drifting, and
// the kernel's status words as the host sees them. The round-trip table is
// AsioRoundTripTest.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "AsioLockstepFixture.h"
#include "PrivatePropertySets.h"

namespace AsioTesting {
namespace {

constexpr LONG kReadErrorCount = 0x4F623031;     // 'Ob01'
constexpr LONG kWorkstation = 0x437A3032;        // 'Cz02'
constexpr LONG kSetOption = 0x437A3035;          // 'Cz05'
constexpr LONG kDevicePositionMode = 0x4F623033;  // 'Ob03'
constexpr LONG kSpdifSource = 2;                 // the driver's list: internal, AES/EBU, S/PDIF
constexpr uint32_t kSpdifEntity = 0x83;

class AsioLockstepTest : public AsioLockstepFixture {
 protected:
  // Buffers on input 0 and output 0 at 64 frames, streamed until the host
  // answered four switches.
  void StreamTwoChannels(IASIO *driver) {
    ASIOBufferInfo infos[] = {{ASIOTrue, 0, {}}, {ASIOFalse, 0, {}}};
    ASSERT_EQ(driver->createBuffers(infos, 2, 64, &g_lockstepCallbacks), ASE_OK);
    g_lockstepHost.driver = driver;
    g_lockstepHost.Reset();
    Tick(false);
    Start(driver);
    StepUntil(driver, 64, [] { return g_lockstepHost.answers >= 4; });
  }
  // The driver's error count, which the read clears.
  static ULONG ReadErrorCount(IASIO *driver) {
    ULONG count = 0;
    EXPECT_EQ(driver->future(kReadErrorCount, &count), ASE_SUCCESS);
    return count;
  }
};

// Ten seconds of stepped time at 48000 Hz with the smallest buffer while
// the device's clock runs 100 ppm fast: the USB packets follow it, and the
// host still sees every half in time, one round trip throughout, no status
// message and no reset request, and the switch thread allocates nothing.
TEST_F(AsioLockstepTest, TenSecondsWithAHundredPpmOfDriftStayClean) {
  Arrive(kLockstepPort);
  ASSERT_EQ(machine().ControlTavra(kLockstepPort, machine::TavraAction::Loopback, 1), 0u);
  ASSERT_EQ(machine().ControlTavra(kLockstepPort, machine::TavraAction::ClockDrift, 100), 0u);
  const uint64_t switches = 10 * 48000 / 64;
  const LockstepFigures run = Lockstep(48000, 64, switches);
  if (kCountsAllocations)
    std::printf("%llu switches, %llu heap allocations on the switch thread (%.2f per switch)\n",
                static_cast<unsigned long long>(switches), static_cast<unsigned long long>(run.allocations),
                static_cast<double>(run.allocations) / static_cast<double>(switches));
  // The switch thread's requests reuse its own request block.
  if (kCountsAllocations) {
    EXPECT_EQ(run.allocations, 0u) << "heap allocations on the switch thread";
  }
  ExpectClean(run);
}

// A second createBuffers while buffers exist first disposes of the first
// set: the kernel maps the second, whose samples come back in loopback,
// and no block of the first is left allocated.
TEST_F(AsioLockstepTest, ASecondCreateBuffersStreamsTheSecondSet) {
  Arrive(kLockstepPort);
  ASSERT_EQ(machine().ControlTavra(kLockstepPort, machine::TavraAction::Loopback, 1), 0u);
  ExpectClean(Lockstep(48000, 64, 200, BufferSets::Twice));
}

// The kernel's status bits, each on several switches in a row: one message
// for the word (none without the extensions that enable it), every refused
// report counted ('Ob01' reads the count and clears it). The clock states
// are the simulated device's, as its 750 ms poll sees them while the stream
// runs: S/PDIF selected without a signal (not locked), or locked at 44100
// while the stream runs at 48000, where the device now streams at 44100 and
// the host is also asked for a reset. A late half is the host's own: it holds
// its switch while the kernel runs two more periods.
TEST_F(AsioLockstepTest, StatusWordsAreReportedOnceAndCountedEachTime) {
  Arrive(kLockstepPort);
  const struct {
    const char *what;
    bool workstation;
    LONG option;
    bool late;
    uint32_t signal;  // S/PDIF's rate once streaming, 0: no signal
    std::vector<LONG> messages;
    uint64_t resets;  // the device streams at another rate
  } cases[] = {
      {"not locked, workstation flag", true, 0, false, 0, {209}, 0},
      {"not locked", false, 0, false, 0, {}, 0},
      {"locked at another rate, workstation flag", true, 0, false, 44100, {208}, 1},
      {"a late half, option word", false, 1, true, 0, {201}, 0},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    Tick(true);
    IASIO *driver = CreateInitialised();
    ASSERT_TRUE(driver);
    DriverGuard guard(*this, driver);
    ASSERT_EQ(driver->setClockSource(0), ASE_OK);
    ASSERT_EQ(driver->setSampleRate(48000), ASE_OK);
    ASSERT_EQ(machine().ControlTavra(kLockstepPort, machine::TavraAction::ExternalClock, kSpdifEntity, 48000), 0u);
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
    StreamTwoChannels(driver);
    if (HasFatalFailure()) return;
    auto errors = [&] { return ReadErrorCount(driver); };
    EXPECT_EQ(errors(), 0u) << "nothing was refused before";
    if (!c.late) {
      ASSERT_EQ(machine().ControlTavra(kLockstepPort, machine::TavraAction::ExternalClock, kSpdifEntity, c.signal), 0u);
      // Until the poll has seen it, then three more switches.
      StepUntil(driver, 64, [&] { return errors() > 0; });
      const uint64_t from = g_lockstepHost.answers;
      StepUntil(driver, 64, [&] { return g_lockstepHost.answers >= from + 3; });
    } else {
      g_lockstepHost.late = true;
      for (uint64_t round = 0; round < 4 && !HasFailure(); ++round) {
        StepUntilEntered(driver, 64, g_lockstepHost.answers + 1);
        if (HasFatalFailure()) return;
        for (int ms = 0; ms < 3; ++ms) ASSERT_TRUE(m_clock->StepKernel(kUsbFrame));
        SetEvent(g_lockstepHost.go);
        ASSERT_TRUE(machine::WaitUntil([&] { return g_lockstepHost.answers > round + 4; }));
        if (round == 0) {
          EXPECT_GT(errors(), 0u);
        }
      }
      g_lockstepHost.late = false;
      SetEvent(g_lockstepHost.go);
    }
    EXPECT_EQ(errors(), 3u);
    EXPECT_EQ(errors(), 0u) << "the read clears the count";
    // The device-event thread's reset request, where the device now streams
    // at another rate: it reads the rate from the device, in stepped time.
    StepUntil(driver, 64, [&] { return g_lockstepHost.resets >= c.resets; });
    Tick(true);
    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_EQ(g_lockstepHost.Messages(), c.messages);
    EXPECT_EQ(g_lockstepHost.resets, c.resets);
    Release(driver);
  }
}

// A status word equal to the last one reported is only counted, but a
// report that succeeds in between clears the last word: S/PDIF losing its
// signal twice, with the lock back for a few switches between, gives two
// 209s.
TEST_F(AsioLockstepTest, TheSameStatusIsReportedAgainAfterAReportSucceeded) {
  Arrive(kLockstepPort);
  Tick(true);
  IASIO *driver = CreateInitialised();
  ASSERT_TRUE(driver);
  DriverGuard guard(*this, driver);
  ASSERT_EQ(driver->setClockSource(0), ASE_OK);
  ASSERT_EQ(driver->setSampleRate(48000), ASE_OK);
  ASSERT_EQ(machine().ControlTavra(kLockstepPort, machine::TavraAction::ExternalClock, kSpdifEntity, 48000), 0u);
  EXPECT_EQ(driver->future(kWorkstation, nullptr), ASE_SUCCESS);
  EXPECT_EQ(driver->future(kDevicePositionMode, nullptr), ASE_SUCCESS);
  ASSERT_EQ(driver->setClockSource(kSpdifSource), ASE_OK);
  StreamTwoChannels(driver);
  if (HasFatalFailure()) return;
  auto errors = [&] { return ReadErrorCount(driver); };
  EXPECT_EQ(errors(), 0u);
  for (int round = 0; round < 2 && !HasFailure(); ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(machine().ControlTavra(kLockstepPort, machine::TavraAction::ExternalClock, kSpdifEntity, 0), 0u);
    StepUntil(driver, 64, [&] { return errors() > 0; });
    ASSERT_EQ(machine().ControlTavra(kLockstepPort, machine::TavraAction::ExternalClock, kSpdifEntity, 48000), 0u);
    // Until the poll has seen the lock: three switches reported in a row.
    uint64_t cleanFrom = g_lockstepHost.answers;
    StepUntil(driver, 64, [&] {
      if (errors() > 0) cleanFrom = g_lockstepHost.answers;
      return g_lockstepHost.answers >= cleanFrom + 3;
    });
  }
  Tick(true);
  EXPECT_EQ(driver->stop(), ASE_OK);
  EXPECT_EQ(g_lockstepHost.Messages(), (std::vector<LONG>{209, 209}));
  EXPECT_EQ(g_lockstepHost.resets, 0u);
  Release(driver);
}

// The host holds a switch of index 1 (the thread then expects half 1)
// while the kernel begins two more halves, 1 and then 0: both half events
// are set when the thread next waits. That pass takes half 1, whose event
// the kernel set first (the host gets index 0), and the next takes half 0
// (index 1): the host's indices keep alternating.
TEST_F(AsioLockstepTest, BothHalvesSetAtOneWakeAreTakenInTheirOrder) {
  Arrive(kLockstepPort);
  IASIO *driver = CreateInitialised();
  ASSERT_TRUE(driver);
  DriverGuard guard(*this, driver);
  EXPECT_EQ(driver->future(kDevicePositionMode, nullptr), ASE_SUCCESS);
  ASIOBufferInfo infos[] = {{ASIOTrue, 0, {}}, {ASIOFalse, 0, {}}};
  constexpr LONG kSize = 64;
  ASSERT_EQ(driver->createBuffers(infos, 2, kSize, &g_lockstepCallbacks), ASE_OK);
  g_lockstepHost.driver = driver;
  g_lockstepHost.Reset();
  auto signalled = [&] { return Signalled(driver, kSize).value_or(-1); };
  auto indexOf = [](uint64_t n) { return g_lockstepHost.indices[n % LockstepHost::kIndexRing].load(); };
  Tick(false);
  Start(driver);
  // Switches 0 to 4 answered: switch 5, the next, has index 1.
  constexpr uint64_t kHeld = 5;
  StepUntil(driver, kSize, [] { return g_lockstepHost.answers >= kHeld; });
  ASSERT_EQ(g_lockstepHost.answers, kHeld);
  g_lockstepHost.late = true;
  StepUntilEntered(driver, kSize, kHeld + 1);
  if (HasFatalFailure()) return;
  EXPECT_EQ(indexOf(kHeld), 1);
  // `signalled` counts the switches due, the held one included.
  while (signalled() < static_cast<int64_t>(kHeld + 1 + 2)) ASSERT_TRUE(m_clock->StepKernel(kUsbFrame));
  EXPECT_EQ(signalled(), static_cast<int64_t>(kHeld + 1 + 2)) << "two halves begun while the host held its switch";
  g_lockstepHost.late = false;
  SetEvent(g_lockstepHost.go);
  // Both come without another step.
  ASSERT_TRUE(machine::WaitUntil([] { return g_lockstepHost.answers >= kHeld + 3; }));
  std::vector<LONG> order;
  for (uint64_t n = 0; n < kHeld + 3; ++n) order.push_back(indexOf(n));
  EXPECT_EQ(order, (std::vector<LONG>{0, 1, 0, 1, 0, 1, 0, 1}));
  // The host reports each half itself (outputReady in its callback), so
  // the switch thread reports none: one report per switch.
  size_t reports = 0;
  for (const KsRequestLine &line : KsRequests(GetCurrentProcessId()))
    reports += line.setData1 == KSPROPSETID_DirectStreaming.Data1 && line.id == KSPROPERTY_DIRECTSTREAMING_BUFFER_READY;
  EXPECT_EQ(reports, g_lockstepHost.answers.load());
  Tick(true);
  EXPECT_EQ(driver->stop(), ASE_OK);
  EXPECT_EQ(g_lockstepHost.resets, 0u);
  Release(driver);
}

}  // namespace
}  // namespace AsioTesting
