#include "PlayedRamp.h"

PlayedRamp ExaminePlayed(const std::vector<int32_t> &samples) {
  PlayedRamp played;
  bool inRun = false;
  uint32_t previous = 0;
  for (size_t at = 0; at < samples.size(); ++at) {
    // The ramp's value sits in the top 24 bits (RampSignal.h).
    uint32_t value = static_cast<uint32_t>(samples[at]) >> 8;
    if (samples[at] == 0) {
      inRun = false;
      continue;
    }
    if (!inRun) {
      ++played.runs;
    } else if (value != ((previous + 1) & 0xFFFFFF) && played.breaks++ == 0) {
      played.firstBreak =
          "at " + std::to_string(at) + ": " + std::to_string(previous) + " then " + std::to_string(value);
    }
    inRun = true;
    previous = value;
  }
  return played;
}

size_t StreamingRestarts(const std::vector<machine::TavraIsoPacket> &packets) {
  constexpr int64_t kGap = 20'000;  // 2 ms in 100 ns units
  size_t restarts = 0;
  for (size_t i = 1; i < packets.size(); ++i) restarts += packets[i].start - packets[i - 1].start > kGap;
  return restarts;
}
