// The ASIO driver in lockstep with the kernel's stepped clock, this test
// process the host: the kernel moves one USB frame (1 ms) at a time, and
// after each step the fixture waits (bounded) until the host has answered
// every half the kernel has signalled, its filled-half report sent from
// inside the callback (outputReady). No half is ever late, so a round trip
// measured through a simulated Tavra in loopback is the path's own: one
// constant for every sample of a run. The round-trip table and the other
// lockstep cases are separate programs, so that they run side by side.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <LoopbackMeter.h>

#include "AsioDeviceFixture.h"
#include "ThreadAllocations.h"

namespace AsioTesting {

inline constexpr uint32_t kLockstepPort = 1;
inline constexpr int64_t kUsbFrame = 10'000;  // 1 ms in 100 ns units
// The simulated device returns each frame of a stream this many of its
// clock ticks after the tick the stream's first playback packet began at.
inline constexpr int64_t kLoopbackDelayFrames = 256;

// The round trip the driver's own stream positions give at `rate` with
// halves of `size` frames through a device whose loop delays by
// kLoopbackDelayFrames (docs/asio.md, "Round trip"): the loop's delay, the
// kernel's playback lead (the per-rate playback offset times the capture
// callback delay + 1, which stays 1 on the stepped kernel, whose
// completions are never late) and two halves (the input half a switch
// hands over was captured before it, the output half it takes is played
// after the one under way).
int64_t ExpectedRoundTrip(double rate, LONG size);

// The host: its callbacks are plain functions, so they reach it here.
struct LockstepHost {
  IASIO *driver = nullptr;
  AsioHost::LoopbackMeter *meter = nullptr;  // null: the halves are left as they are
  HANDLE answered = nullptr;  // auto-reset: set after each answered switch
  // While `late` is set a switch is entered and then waits for `go`.
  std::atomic<bool> late{false};
  HANDLE go = nullptr;  // auto-reset
  std::atomic<uint64_t> entered{0};
  // The index of switch n (counted from 0) at [n % kIndexRing], written
  // before `entered` counts it (no allocation on the switch thread).
  static constexpr size_t kIndexRing = 64;
  std::array<std::atomic<LONG>, kIndexRing> indices{};
  std::atomic<uint64_t> answers{0};
  std::atomic<uint64_t> resets{0};
  std::mutex lock;
  std::vector<LONG> messages;  // 200 and above

  void Reset();
  std::vector<LONG> Messages();
};
extern LockstepHost g_lockstepHost;
// Time info asked for; every switch answered with outputReady.
extern ASIOCallbacks g_lockstepCallbacks;

struct LockstepFigures {
  int64_t roundTrip, smallest, largest;
  uint64_t checked, mismatches, resyncs, resets, messages;
  LONG input, output;
  uint64_t allocations;  // on the switch thread, from its first switch
};

class AsioLockstepFixture : public AsioDeviceFixture {
 protected:
  std::optional<machine::MachineConfig> BootConfig() const override;
  void SetUp() override;
  void TearDown() override;

  // Outside the lockstep (plugging, opening, rate changes, the stop) the
  // kernel moves a frame at a time on a thread of its own, so that the
  // device's requests complete. The clock has a connection of its own: a
  // plug's request waits on the machine's for the steps.
  void Tick(bool on);

  // The lockstep: one USB frame, then a wait (bounded) until the host has
  // answered every half the kernel has signalled; until `done`. In
  // device-position mode the position read is the kernel's, and the kernel
  // signals a half from its third switch on, one switch per buffer of
  // position (the start's own is the first).
  template <class Done>
  void StepUntil(IASIO *driver, LONG size, Done done) {
    while (!done()) {
      ASSERT_TRUE(m_clock->StepKernel(kUsbFrame)) << "the kernel is not stepped";
      if (!WaitForAnswers(driver, size)) return;
    }
  }

  // With the host late: one USB frame at a time until the host has entered
  // `count` switches, after each step a wait (bounded) until it has entered
  // every half the kernel has signalled. The host's switch thread is outside
  // the stepped kernel's accounting: a step returns once the half's event is
  // set, maybe before the thread has woken, and stepping on meanwhile would
  // begin halves the test did not mean (and an auto-reset half event set
  // twice before the thread woke holds one signal).
  void StepUntilEntered(IASIO *driver, LONG size, uint64_t count);

  // How many switches the kernel has signalled (device-position mode: the
  // position read is the kernel's); none, with a failure, without a
  // position.
  static std::optional<int64_t> Signalled(IASIO *driver, LONG size);

  // Stops and releases the driver when the test leaves the scope on any
  // path, a failed assertion included, and lets a late host go: a driver
  // left streaming keeps its switch thread running into the machine the
  // teardown stops. On the ordinary path the test has released it already.
  class DriverGuard {
   public:
    DriverGuard(AsioLockstepFixture &fixture, IASIO *&driver) : m_fixture(fixture), m_driver(driver) {}
    ~DriverGuard();
    DriverGuard(const DriverGuard &) = delete;
    DriverGuard &operator=(const DriverGuard &) = delete;

   private:
    AsioLockstepFixture &m_fixture;
    IASIO *&m_driver;
  };

  // The start's request waits for the device's next frames, and holds the
  // driver's device lock meanwhile (so the position cannot be read): it
  // runs on a thread of its own while the kernel moves a frame at a time,
  // each step followed by a bounded wait for the start's return. The
  // kernel signals nothing during the two periods after its start, which
  // leaves the lockstep room to take over.
  void Start(IASIO *driver);

  // Streams `switches` halves of `size` frames at `rate` in lockstep with
  // the 6 outputs looped back on the 6 inputs; with BufferSets::Twice on
  // the second of two createBuffers in a row, each block of the first set
  // checked to be freed.
  enum class BufferSets { Once, Twice };
  LockstepFigures Lockstep(double rate, LONG size, uint64_t switches, BufferSets sets = BufferSets::Once);

  // One round trip for every sample checked, not below the device's delay;
  // nothing late, lost, refused or reset.
  void ExpectClean(const LockstepFigures &run);

  // Two runs at `rate` and `size`, each on a freshly plugged Tavra in
  // loopback: every sample of a run comes back at one round trip, nothing
  // is late or lost, and each run gives exactly ExpectedRoundTrip (where in
  // the device's frames the stream starts, which the setup's steps decide
  // while the clock moves on its own, changes nothing). Prints both figures.
  void ExpectOneConstantRoundTrip(double rate, LONG size);

  // A run on the Tavra plugged now, whatever streamed on it before: clean,
  // and exactly ExpectedRoundTrip. Prints the figure.
  void ExpectDocumentedRoundTrip(double rate, LONG size);

  std::unique_ptr<machine::Machine> m_clock;

 private:
  // False (with a failure) when the host did not answer in time.
  bool WaitForAnswers(IASIO *driver, LONG size);

  std::atomic<bool> m_ticking{false};
  std::thread m_ticker;
};

}  // namespace AsioTesting
