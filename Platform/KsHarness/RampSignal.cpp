/*
 * Writes the ramp in whole sample frames and checks a recording of it. Fill moves next_ one masked
 * step per frame, so consecutive calls continue the ramp. Examine keeps no state and reads only
 * channel 0 of each frame.
 */
#include "RampSignal.h"

namespace KsHarness {

uint64_t RampSignal::Sample(const uint8_t *at) const {
  uint64_t value = 0;
  // Little-endian: byte b supplies bits 8b to 8b+7.
  for (unsigned b = 0; b < sampleBytes_; ++b) value |= uint64_t{at[b]} << (8 * b);
  return value;
}

void RampSignal::Fill(uint8_t *data, size_t bytes) {
  size_t frameBytes = size_t{sampleBytes_} * channels_;
  // A trailing part-frame of `bytes` is left unwritten.
  for (size_t at = 0; at + frameBytes <= bytes; at += frameBytes) {
    for (unsigned c = 0; c < channels_; ++c)
      for (unsigned b = 0; b < sampleBytes_; ++b)
        data[at + c * sampleBytes_ + b] = static_cast<uint8_t>(next_ >> (8 * b));
    next_ = (next_ + Step()) & Mask();
  }
}

RampSignal::Check RampSignal::Examine(const std::vector<uint8_t> &recording) const {
  Check check;
  size_t frameBytes = size_t{sampleBytes_} * channels_;
  size_t count = frameBytes == 0 ? 0 : recording.size() / frameBytes;
  size_t last = count;
  while (last > 0 && Sample(&recording[(last - 1) * frameBytes]) == 0) --last;
  uint64_t previous = 0;
  for (size_t f = 0; f < last; ++f) {
    uint64_t value = Sample(&recording[f * frameBytes]);
    if (check.start < 0) {
      if (value == 0) continue;
      check.start = static_cast<int64_t>(f);
    } else if (value != ((previous + Step()) & Mask())) {
      ++check.gaps;
    }
    previous = value;
    ++check.frames;
  }
  return check;
}

}  // namespace KsHarness
