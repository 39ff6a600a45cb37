/*
 * Drives the ASIO driver against a machine whose kernel is booted stepped, so time advances only
 * when the test moves it. A ticker thread steps the kernel freely while set-up, configuration and
 * tear-down need progress. Lockstep turns the ticker off, so the stream moves only through Start
 * and StepUntil. The callbacks share the global LockstepHost with the test thread: its counters,
 * events, late flag and meter pointer link the driver's switch thread to the waiting test.
 * Lockstep gathers a LoopbackMeter's round trip and error counts into LockstepFigures, which
 * ExpectClean and ExpectedRoundTrip judge.
 */
#include "AsioLockstepFixture.h"

#include <algorithm>
#include <cstdio>

namespace AsioTesting {
namespace {

// Passed to future() in Lockstep before the buffers are created.
constexpr LONG kLockstepPositionMode = 0x4F623033;  // 'Ob03'

int64_t JoinedSamples(const ASIOSamples &samples) {
  // hi fills the upper 32 bits and lo the lower, e.g. hi 1 and lo 5 give 4294967301.
  return static_cast<int64_t>(static_cast<uint64_t>(samples.hi) << 32 | samples.lo);
}

}  // namespace

LockstepHost g_lockstepHost;

// For 48000 Hz and 64 frames this is kLoopbackDelayFrames + 50 * (1 + 1) + 2 * 64 =
// kLoopbackDelayFrames + 228. A rate missing from the table fails the test and returns -1.
int64_t ExpectedRoundTrip(double rate, LONG size) {
  // The default record's per-rate playback offsets.
  struct Offset {
    double rate;
    int64_t frames;
  };
  static constexpr Offset kPlaybackOffsets[] = {{44100, 46}, {48000, 50}, {88200, 91}, {96000, 99}};
  constexpr int64_t kCaptureCallbackDelay = 1;
  for (const Offset &offset : kPlaybackOffsets)
    if (offset.rate == rate) return kLoopbackDelayFrames + offset.frames * (kCaptureCallbackDelay + 1) + 2 * size;
  ADD_FAILURE() << "no playback offset at " << rate << " Hz";
  return -1;
}

// The atomics are cleared without the lock; only messages, which the message callback appends
// under the lock, needs it.
void LockstepHost::Reset() {
  answers = entered = resets = 0;
  late = false;
  std::lock_guard guard(lock);
  messages.clear();
}

std::vector<LONG> LockstepHost::Messages() {
  std::lock_guard guard(lock);
  return messages;
}

namespace {

ASIOTime *OnLockstepSwitchTimeInfo(ASIOTime *time, LONG index, ASIOBool) {
  LockstepHost &host = g_lockstepHost;
  // The slot is taken from entered before it is incremented, so the ring holds the last kIndexRing
  // buffer indices in order.
  host.indices[host.entered % LockstepHost::kIndexRing] = index;
  // Counting starts on the first switch's own thread, so the figures cover every later switch.
  if (host.entered++ == 0) CountThisThreadsAllocations();
  // A late host blocks here until the test sets go, which holds back this half's answer.
  if (host.late && WaitForSingleObject(host.go, machine::kWaitBoundMs) != WAIT_OBJECT_0)
    ADD_FAILURE() << "the late host was never let go";
  if (host.meter) host.meter->Switch(index, JoinedSamples(time->timeInfo.samplePosition));
  host.driver->outputReady();
  ++host.answers;
  // answered is auto-reset, so several SetEvents can coalesce into one wake; WaitForAnswers
  // therefore rechecks the counter.
  SetEvent(host.answered);
  return nullptr;
}

// The message callback reports time-info support, so the driver is expected to call only the
// time-info switch.
void OnLockstepSwitch(LONG, ASIOBool) { ADD_FAILURE() << "the host asked for time information"; }

LONG OnLockstepMessage(LONG selector, LONG, void *, double *) {
  LockstepHost &host = g_lockstepHost;
  if (selector == kAsioSupportsTimeInfo) return 1;
  if (selector == kAsioResetRequest) ++host.resets;
  // Only selectors from 200 upward are recorded; ExpectClean requires that none arrived.
  if (selector >= 200) {
    std::lock_guard guard(host.lock);
    host.messages.push_back(selector);
  }
  return 0;
}

void OnLockstepRate(ASIOSampleRate) {}

}  // namespace

ASIOCallbacks g_lockstepCallbacks = {OnLockstepSwitch, OnLockstepRate, OnLockstepMessage, OnLockstepSwitchTimeInfo};

std::optional<machine::MachineConfig> AsioLockstepFixture::BootConfig() const {
  machine::MachineConfig config;
  // The kernel moves only through StepKernel calls, from the ticker or from the test.
  config.kernelStepped = true;
  return config;
}

void AsioLockstepFixture::SetUp() {
  AsioDeviceFixture::SetUp();
  if (HasFatalFailure()) return;
  m_clock = machine::Machine::Connect(root());
  ASSERT_TRUE(m_clock);
  // Both events are auto-reset, so each SetEvent releases one wait.
  g_lockstepHost.answered = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  g_lockstepHost.go = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  g_lockstepHost.Reset();
  // The kernel runs freely from here until Lockstep switches the ticker off.
  Tick(true);
}

// The unplug, and the release of a driver a failed assertion left, need
// the kernel to move; the machine's stop then has nothing left to wait for.
void AsioLockstepFixture::TearDown() {
  // The ticker steps through m_clock, so it is stopped by Tick(false) before the clock is dropped.
  if (m_clock) {
    Tick(true);
    ReleaseUnreleased();
    machine().UnplugTavra(kLockstepPort);
    Tick(false);
    m_clock.reset();
  }
  for (HANDLE *event : {&g_lockstepHost.answered, &g_lockstepHost.go}) {
    if (*event) CloseHandle(*event);
    *event = nullptr;
  }
  AsioDeviceFixture::TearDown();
}

void AsioLockstepFixture::Tick(bool on) {
  // Calling with the state the ticker is already in does nothing, so Tick(true) and Tick(false)
  // can be repeated.
  if (on == m_ticker.joinable()) return;
  if (on) {
    m_ticking = true;
    m_ticker = std::thread([this] {
      while (m_ticking) {
        // Each pass advances the kernel by one kUsbFrame and yields, so the test thread keeps
        // running.
        m_clock->StepKernel(kUsbFrame);
        std::this_thread::yield();
      }
    });
  } else {
    m_ticking = false;
    m_ticker.join();
  }
}

std::optional<int64_t> AsioLockstepFixture::Signalled(IASIO *driver, LONG size) {
  ASIOSamples position{};
  ASIOTimeStamp stamp{};
  if (driver->getSamplePosition(&position, &stamp) != ASE_OK) {
    ADD_FAILURE() << "no position";
    return std::nullopt;
  }
  // Position 640 at 64-frame buffers gives 9, the number of answers WaitForAnswers waits for.
  return JoinedSamples(position) / size - 1;
}

bool AsioLockstepFixture::WaitForAnswers(IASIO *driver, LONG size) {
  const std::optional<int64_t> signalled = Signalled(driver, size);
  if (!signalled) return false;
  // Each wait is bounded by kWaitBoundMs; one that times out fails the test with how far the
  // answers got.
  while (static_cast<int64_t>(g_lockstepHost.answers.load()) < *signalled)
    if (WaitForSingleObject(g_lockstepHost.answered, machine::kWaitBoundMs) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "the host did not answer half " << g_lockstepHost.answers << " of " << *signalled;
      return false;
    }
  return true;
}

void AsioLockstepFixture::StepUntilEntered(IASIO *driver, LONG size, uint64_t count) {
  while (g_lockstepHost.entered < count) {
    // Moves the kernel one frame at a time; a false return means the machine was not booted
    // stepped.
    ASSERT_TRUE(m_clock->StepKernel(kUsbFrame)) << "the kernel is not stepped";
    const std::optional<int64_t> signalled = Signalled(driver, size);
    ASSERT_TRUE(signalled);
    // Waits for no more switches than the kernel has signalled, and never past count.
    const int64_t due = std::min(*signalled, static_cast<int64_t>(count));
    ASSERT_TRUE(machine::WaitUntil([&] { return static_cast<int64_t>(g_lockstepHost.entered.load()) >= due; }))
        << "the host did not enter switch " << g_lockstepHost.entered;
  }
}

AsioLockstepFixture::DriverGuard::~DriverGuard() {
  if (!m_driver) return;
  // The kernel must move for stop and release to finish, and a late callback is let go first.
  m_fixture.Tick(true);
  g_lockstepHost.late = false;
  SetEvent(g_lockstepHost.go);
  m_driver->stop();
  // Cleared before the release, since the meter may live on the test's stack.
  g_lockstepHost.meter = nullptr;
  m_fixture.Release(m_driver);
}

void AsioLockstepFixture::Start(IASIO *driver) {
  std::atomic<bool> done{false};
  ASIOError result = ASE_OK;
  // start runs on its own thread while this one steps the kernel a frame at a time, checking every
  // 50 ms whether it returned.
  std::thread starter([&] {
    result = driver->start();
    done = true;
  });
  while (!done) {
    // If stepping fails the loop ends and the join waits for start alone.
    if (!m_clock->StepKernel(kUsbFrame)) break;
    machine::WaitUntil([&] { return done.load(); }, std::chrono::milliseconds(50));
  }
  starter.join();
  EXPECT_EQ(result, ASE_OK);
}

LockstepFigures AsioLockstepFixture::Lockstep(double rate, LONG size, uint64_t switches, BufferSets sets) {
  Tick(true);
  IASIO *driver = CreateInitialised();
  if (!driver) return {};
  EXPECT_EQ(driver->setSampleRate(rate), ASE_OK);
  EXPECT_EQ(driver->future(kLockstepPositionMode, nullptr), ASE_SUCCESS);
  std::vector<ASIOBufferInfo> infos;
  // Six inputs and six outputs, channels 0 to 5.
  for (LONG c = 0; c < 6; ++c) infos.push_back({ASIOTrue, c, {}});
  for (LONG c = 0; c < 6; ++c) infos.push_back({ASIOFalse, c, {}});
  EXPECT_EQ(driver->createBuffers(infos.data(), static_cast<LONG>(infos.size()), size, &g_lockstepCallbacks), ASE_OK);
  if (sets == BufferSets::Twice) {
    std::vector<void *> first;
    for (const ASIOBufferInfo &info : infos) first.push_back(info.buffers[0]);
    EXPECT_EQ(driver->createBuffers(infos.data(), static_cast<LONG>(infos.size()), size, &g_lockstepCallbacks),
              ASE_OK);
    // A first block is gone: either the heap handed it out again for the
    // second set, or it is no longer there to free.
    for (void *block : first) {
      const bool reused = std::any_of(infos.begin(), infos.end(),
                                      [&](const ASIOBufferInfo &info) { return info.buffers[0] == block; });
      if (!reused) {
        // VirtualFree failing means the block is already released; succeeding means the second
        // createBuffers left it allocated.
        EXPECT_FALSE(VirtualFree(block, 0, MEM_RELEASE)) << "a block of the first set was left allocated";
      }
    }
  }
  LockstepFigures figures{};
  EXPECT_EQ(driver->getLatencies(&figures.input, &figures.output), ASE_OK);
  AsioHost::LoopbackMeter meter(infos.data(), static_cast<LONG>(infos.size()), size, switches);
  g_lockstepHost.driver = driver;
  g_lockstepHost.meter = &meter;
  g_lockstepHost.Reset();
  // From here only Start and StepUntil move the kernel, so every switch is in step with the test.
  Tick(false);
  Start(driver);
  StepUntil(driver, size, [&] { return meter.Switches() >= switches; });
  // Read before the ticker restarts, so the count covers only the streamed switches.
  figures.allocations = StopCountingAllocations();
  Tick(true);
  EXPECT_EQ(driver->stop(), ASE_OK);
  figures.roundTrip = meter.RoundTrip();
  figures.smallest = meter.SmallestRoundTrip();
  figures.largest = meter.LargestRoundTrip();
  figures.checked = meter.Checked();
  figures.mismatches = meter.Mismatches();
  figures.resyncs = meter.Resyncs();
  figures.resets = g_lockstepHost.resets;
  figures.messages = g_lockstepHost.Messages().size();
  // The meter is local to this call, so the callbacks must stop seeing it before it goes out of
  // scope.
  g_lockstepHost.meter = nullptr;
  Release(driver);
  return figures;
}

void AsioLockstepFixture::ExpectClean(const LockstepFigures &run) {
  EXPECT_GE(run.roundTrip, kLoopbackDelayFrames);
  EXPECT_EQ(run.smallest, run.roundTrip);
  EXPECT_EQ(run.largest, run.roundTrip);
  EXPECT_GT(run.checked, 0u);
  EXPECT_EQ(run.mismatches, 0u);
  EXPECT_EQ(run.resyncs, 0u);
  EXPECT_EQ(run.resets, 0u);
  EXPECT_EQ(run.messages, 0u);
}

void AsioLockstepFixture::ExpectOneConstantRoundTrip(double rate, LONG size) {
  SCOPED_TRACE(testing::Message() << rate << " Hz, " << size << " frames");
  // 40 switches plus 4096 frames' worth, e.g. 104 switches at 64 frames and 56 at 256.
  const uint64_t switches = 40 + 4096 / static_cast<uint64_t>(size);
  LockstepFigures runs[2];
  // Each run arrives, loops back and unplugs its own Tavra, so the second run checks that the
  // round trip holds on a fresh device.
  for (LockstepFigures &run : runs) {
    Arrive(kLockstepPort);
    ASSERT_EQ(machine().ControlTavra(kLockstepPort, machine::TavraAction::Loopback, 1), 0u);
    run = Lockstep(rate, size, switches);
    ASSERT_TRUE(machine().UnplugTavra(kLockstepPort).Succeeded());
    ExpectClean(run);
  }
  EXPECT_EQ(runs[0].roundTrip, ExpectedRoundTrip(rate, size));
  EXPECT_EQ(runs[1].roundTrip, ExpectedRoundTrip(rate, size));
  std::printf("%g Hz, %d frames: round trips %lld and %lld, latencies %d + %d = %d\n", rate, static_cast<int>(size),
              static_cast<long long>(runs[0].roundTrip), static_cast<long long>(runs[1].roundTrip),
              static_cast<int>(runs[0].input), static_cast<int>(runs[0].output),
              static_cast<int>(runs[0].input + runs[0].output));
}

void AsioLockstepFixture::ExpectDocumentedRoundTrip(double rate, LONG size) {
  SCOPED_TRACE(testing::Message() << rate << " Hz, " << size << " frames");
  // A single run on the device already present; unlike ExpectOneConstantRoundTrip, nothing arrives
  // or is unplugged here.
  const LockstepFigures run = Lockstep(rate, size, 40 + 4096 / static_cast<uint64_t>(size));
  ExpectClean(run);
  EXPECT_EQ(run.roundTrip, ExpectedRoundTrip(rate, size));
  std::printf("%g Hz, %d frames: round trip %lld\n", rate, static_cast<int>(size),
              static_cast<long long>(run.roundTrip));
}

}  // namespace AsioTesting
