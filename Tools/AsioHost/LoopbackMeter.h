// The host's loopback measurement. Every output half is filled with a ramp
// whose samples carry their channel and the frame they were written at
// (counted from the first buffer switch): 1 << 31 | channel << 28 |
// (frame mod 2^20) << 8, values a 24-bit device carries exactly (the top
// bit tells them from silence and from a device's own ramp). A device in loopback
// returns each output on the input of the same number, so every input
// sample names the frame it left at: the distance to the frame it arrives
// at is the round trip, and it stays one constant while nothing is lost or
// changed. The first sample that names a frame fixes the round trip; every
// later one must then be exactly the sample written that many frames
// earlier, else it counts as a mismatch (what comes before the first
// returned sample, silence or the device's own signal, counts as neither).
// A round trip found is taken only once the halves after it hold to it
// (see Check): a host late within a period reads a half the device is
// already filling again.
//
// Frames are counted by switches, so the count holds only while the host
// sees every half the device runs through. The device's own position (the
// time information in device-position mode) shows when it does not (see
// Switch): halves the host never saw, or the kernel restarting a stream that
// fell behind, which begins again with two halves the host is not told of.
// The meter then counts a resynchronisation, lets what was in flight drain
// and finds the round trip again, rather than reporting a figure shifted by
// the halves it did not see; it does so too when samples stop matching the
// round trip in force.
#pragma once

#include <windows.h>

#include <AsioInterface.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace AsioHost {

class LoopbackMeter {
 public:
  // The host's buffers as createBuffers filled them, and the samples per
  // half; inputs are checked when an output of the same channel exists
  // (channels 0 to 7). `target`: the switches WaitForTarget waits for.
  LoopbackMeter(const ASIOBufferInfo *buffers, long count, long size, uint64_t target);
  ~LoopbackMeter();
  LoopbackMeter(const LoopbackMeter &) = delete;
  LoopbackMeter &operator=(const LoopbackMeter &) = delete;

  // False when the target was not reached within the bound.
  bool WaitForTarget(DWORD milliseconds) const;

  // On the buffer-switch thread, for each switch in order: checks the
  // input halves of `index`, then writes the next frames into its output
  // halves. `position`: the sample position the driver reported with the
  // switch (the device's in device-position mode), or -1 when it reported
  // none.
  void Switch(long index, int64_t position);

  uint64_t Switches() const { return m_switches.load(); }
  // The round trip most samples came back at; -1 until one was taken.
  int64_t RoundTrip() const { return m_roundTrip.load(); }
  uint64_t Checked() const { return m_checked.load(); }
  uint64_t Mismatches() const { return m_mismatches.load(); }
  // Breaks in the device's positions after which the round trip was found
  // again, and the smallest and largest round trip found (-1 before any).
  uint64_t Resyncs() const { return m_resyncs.load(); }
  int64_t SmallestRoundTrip() const { return m_smallest.load(); }
  int64_t LargestRoundTrip() const { return m_largest.load(); }

  // How the switch thread was scheduled at the first switch: its
  // multimedia class and class priority, its thread priority, and the
  // process's 1 ms timer requests. Read once Switches() is above 0.
  struct Scheduling {
    std::string task;
    int classPriority = 0;
    int threadPriority = 0;
    UINT timerRequests = 0;
  };
  const Scheduling &FirstSwitchScheduling() const { return m_scheduling; }

  // The sample the ramp holds for a channel at a frame.
  static int32_t RampSample(long channel, uint64_t frame);

 private:
  struct Pair {
    int32_t *input[2];
    int32_t *output[2];
    long channel;
  };
  // A round trip and the samples checked at it.
  struct Held {
    int64_t roundTrip = -1;
    uint64_t checked = 0;
  };
  void Check(const Pair &pair, const int32_t *samples, uint64_t firstFrame);
  void Count(int64_t roundTrip, uint64_t checked);
  void Accept(int64_t roundTrip);
  void Break();

  std::vector<Pair> m_pairs;
  std::vector<ASIOBufferInfo> m_outputs;
  long m_size;
  uint64_t m_target;
  HANDLE m_reached;
  Scheduling m_scheduling;
  std::atomic<uint64_t> m_switches{0};
  std::atomic<int64_t> m_roundTrip{-1};
  std::atomic<uint64_t> m_checked{0};
  std::atomic<uint64_t> m_mismatches{0};
  std::atomic<uint64_t> m_resyncs{0};
  std::atomic<int64_t> m_smallest{-1};
  std::atomic<int64_t> m_largest{-1};
  // Switch-thread state: the round trip in force (-1 while it is sought),
  // the halves left before it is taken and the samples checked at it
  // meanwhile, the device's lag on the host's count and the late switches
  // in a row with the lowest lag among them, the switches left before the
  // input is looked at again after a break, and the round trips taken
  // (a fixed table: the switch thread allocates nothing).
  int64_t m_current = -1;
  uint64_t m_confirming = 0;
  uint64_t m_candidateChecked = 0;
  bool m_hasLag = false;
  int64_t m_lag = 0;
  uint64_t m_lateSwitches = 0;
  int64_t m_lowestLateLag = 0;
  uint64_t m_draining = 0;
  Held m_held[16];
};

}  // namespace AsioHost
