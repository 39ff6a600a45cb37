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
  // halves.
  void Switch(long index);

  uint64_t Switches() const { return m_switches.load(); }
  // -1 until a returned sample has been seen.
  int64_t RoundTrip() const { return m_roundTrip.load(); }
  uint64_t Checked() const { return m_checked.load(); }
  uint64_t Mismatches() const { return m_mismatches.load(); }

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
  void Check(const Pair &pair, const int32_t *samples, uint64_t firstFrame);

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
};

}  // namespace AsioHost
