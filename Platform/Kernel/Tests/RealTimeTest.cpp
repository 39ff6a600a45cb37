#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <machine/WaitUntil.h>

#include "KernelFixture.h"

namespace {

using RealTimeTest = KernelFixture<Kernel::ClockMode::RealTime>;

// A timer whose DPC records the due time of every expiry it runs for.
struct DueRecorder {
  DueRecorder() {
    KeInitializeTimer(&timer);
    KeInitializeDpc(&dpc, &Record, this);
  }
  static void Record(PKDPC, PVOID context, PVOID low, PVOID high) {
    auto *self = static_cast<DueRecorder *>(context);
    std::lock_guard guard(self->lock);
    self->dues.push_back(static_cast<LONGLONG>(reinterpret_cast<uintptr_t>(low)) |
                         static_cast<LONGLONG>(reinterpret_cast<uintptr_t>(high)) << 32);
  }
  size_t Count() {
    std::lock_guard guard(lock);
    return dues.size();
  }
  KTIMER timer;
  KDPC dpc;
  std::mutex lock;
  std::vector<LONGLONG> dues;
};

TEST_F(RealTimeTest, ClockFollowsTheWallInFramesAndNeverGoesBack) {
  LONGLONG first = host.Now(), previous = first;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
  while (std::chrono::steady_clock::now() < end) {
    LONGLONG now = host.Now();
    ASSERT_GE(now, previous);
    previous = now;
  }
  EXPECT_GE(previous - first, 5 * Ms);
}

// A kernel wait cannot end before its frames have passed on the wall clock.
TEST_F(RealTimeTest, KernelWaitsTakeWallTime) {
  auto start = std::chrono::steady_clock::now();
  LARGE_INTEGER delay = Relative(20 * Ms);
  EXPECT_EQ(KeDelayExecutionThread(KernelMode, FALSE, &delay), STATUS_SUCCESS);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(19));
}

// One expiry per frame at most: the periodic timer keeps its 1 ms grid and
// never bursts. (A DPC still queued when the next expiry comes is not queued
// twice, so a slow dispatch thread sees fewer runs, never more.)
TEST_F(RealTimeTest, PeriodicTimerNeverBursts) {
  DueRecorder probe;
  LONGLONG armed = host.Now();
  KeSetTimerEx(&probe.timer, Relative(1 * Ms), 1, &probe.dpc);
  machine::WaitUntil([&] { return probe.Count() >= 50; });
  KeCancelTimer(&probe.timer);
  LONGLONG cancelled = host.Now();
  KeFlushQueuedDpcs();
  ASSERT_GE(probe.dues.size(), 50u);
  EXPECT_GE(probe.dues.front(), armed + 1 * Ms);
  EXPECT_LT(probe.dues.front(), armed + 2 * Ms);
  for (size_t i = 1; i < probe.dues.size(); ++i) {
    LONGLONG step = probe.dues[i] - probe.dues[i - 1];
    EXPECT_TRUE(step > 0 && step % Ms == 0) << step;
  }
  EXPECT_LE(probe.dues.back(), cancelled);
}

// A clock thread held up for 5 ms processes the next frame only: the frames
// it missed are counted as slipped, and kernel time does not jump.
TEST_F(RealTimeTest, LateFramesSlipInsteadOfBursting) {
  DueRecorder probe;
  KeSetTimerEx(&probe.timer, Relative(1 * Ms), 1, &probe.dpc);
  std::atomic<bool> stalled{false};
  host.GetTimeline().Schedule(host.Now() + 3 * Ms, Kernel::TimelineKind::DeviceEvent, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stalled = true;
  });
  ASSERT_TRUE(machine::WaitUntil([&] { return stalled.load(); }));
  size_t atStall = probe.Count();
  machine::WaitUntil([&] { return probe.Count() >= atStall + 20; });
  KeCancelTimer(&probe.timer);
  KeFlushQueuedDpcs();
  EXPECT_GE(host.SlippedFrames(), 3u);
  // Expiries stay on the 1 ms grid, one per processed frame.
  LONGLONG previous = 0;
  for (LONGLONG due : probe.dues) {
    if (previous != 0) {
      EXPECT_EQ((due - previous) % Ms, 0);
    }
    EXPECT_GT(due, previous);
    previous = due;
  }
}

}  // namespace
