// The kernel clock: interrupt time in 100 ns units, from which the
// performance counter, the tick count and the system time derive. Stepped
// clocks move only when set; the real-time clock interpolates inside the
// current 1 ms frame from the wall clock and never passes the frame's end,
// unless it follows the wall (it shares its origin with other readers): then
// it reads the wall even while its runner is late, as a hardware counter
// would, and due entries fire as late as the runner.
#pragma once

#include <atomic>
#include <chrono>

#include <wdm.h>

namespace Kernel {

class Clock {
 public:
  // Interrupt time when the machine starts: one second, so that no reading is
  // ever 0 (the driver uses 0 for "no start time").
  static constexpr LONGLONG BootTime = 10'000'000;
  // System time at boot: 2026-01-01 00:00 UTC as a FILETIME.
  static constexpr LONGLONG SystemTimeAtBoot = 134'116'992'000'000'000;
  static constexpr ULONG TimeIncrement = 10'000;
  static constexpr LONGLONG TimeUnitsPerFrame = 10'000;

  Clock(LONGLONG qpcFrequency, LONGLONG systemTimeAtZero, std::atomic<int64_t> *mirror, bool followsWall)
      : qpcFrequency_(qpcFrequency), systemTimeAtZero_(systemTimeAtZero), mirror_(mirror), followsWall_(followsWall) {
    if (mirror_ != nullptr) mirror_->store(BootTime);
  }

  LONGLONG Now() const;
  // Moves a stepped clock forward (never back).
  void Set(LONGLONG now);
  // Starts a real-time frame at `now`, beginning at the wall time `wall`.
  void StartFrame(LONGLONG now, std::chrono::steady_clock::time_point wall);
  LONGLONG QpcFrequency() const { return qpcFrequency_; }
  // The system time (FILETIME) at interrupt time 0.
  LONGLONG SystemTimeAtZero() const { return systemTimeAtZero_; }
  // The current real-time frame: its kernel time and the wall time it began.
  void Frame(LONGLONG &now, std::chrono::steady_clock::time_point &wall) const;

 private:
  LONGLONG qpcFrequency_;
  LONGLONG systemTimeAtZero_;
  std::atomic<int64_t> *mirror_;
  bool followsWall_;
  // The current real-time frame without a reader ever waiting for the
  // writer: each frame is written into the slot not being read, then the
  // generation flips to it; a read retries only when a flip completed under
  // it. (With one slot and a sequence, a reader that preempted the clock
  // thread in the middle of a write spun until that thread ran again, which
  // a real-time reader on its CPU never let it do.)
  void ReadFrame(LONGLONG &now, int64_t &wallNs) const;

  std::atomic<LONGLONG> now_{BootTime};
  std::atomic<bool> realTime_{false};
  struct FrameSlot {
    std::atomic<LONGLONG> now{0};
    std::atomic<int64_t> wallNs{0};
  };
  FrameSlot frames_[2];
  std::atomic<uint64_t> generation_{0};
};

}  // namespace Kernel
