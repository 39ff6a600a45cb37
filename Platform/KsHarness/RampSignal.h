// The harness's test signal and its check. A ramp: sample frame n carries
// the value n in every channel, little-endian, in the top 24 bits of wider
// samples (the bits an audio device carries; 32-bit samples step by 256),
// wrapping at the sample's width. A recording is checked by channel 0:
// leading and trailing silence (zeros) is no part of it; from the first
// non-zero frame on, each frame must be the one before plus one step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KsHarness {

class RampSignal {
 public:
  RampSignal(unsigned sampleBytes, unsigned channels) : sampleBytes_(sampleBytes), channels_(channels) {}

  // The next `bytes` of the ramp (whole sample frames).
  void Fill(uint8_t *data, size_t bytes);

  struct Check {
    int64_t start = -1;   // the first frame that carried the ramp, -1: none
    uint64_t frames = 0;  // frames from there to the last non-zero one
    uint64_t gaps = 0;    // of those, frames not one step on
  };
  Check Examine(const std::vector<uint8_t> &recording) const;

 private:
  uint64_t Step() const { return sampleBytes_ > 3 ? uint64_t{1} << (8 * (sampleBytes_ - 3)) : 1; }
  uint64_t Mask() const { return sampleBytes_ >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * sampleBytes_)) - 1; }
  uint64_t Sample(const uint8_t *at) const;

  unsigned sampleBytes_;
  unsigned channels_;
  uint64_t next_ = 0;  // the next frame's value
};

}  // namespace KsHarness
