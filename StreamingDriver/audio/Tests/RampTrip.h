// The device's capture ramp after a round trip: recorded stereo frames
// (channels 0-1, interleaved) against the ramp that was played, at the
// offset of the first frame that carried it.
#pragma once

#include <simulator/IsochronousAudio.h>

#include <vector>

#include <wdm.h>

struct RoundTrip {
  ULONG looped = 0;  // recorded frames that carried the ramp
  ULONG breaks = 0;  // of those, frames off the first one's offset
};

inline RoundTrip CompareRamp(const std::vector<LONG> &recorded) {
  RoundTrip trip;
  LONG offset = 0;
  bool looping = false;
  for (size_t i = 0; i + 2 <= recorded.size(); i += 2) {
    if (recorded[i] == 0 && !looping) continue;
    LONG frame = static_cast<LONG>(i / 2);
    LONG ramp = (recorded[i] >> 8) & 0xFFFFF;
    if (!looping) offset = frame - ramp, looping = true;
    ULONG expected = static_cast<ULONG>(frame - offset);
    bool exact = recorded[i] == Simulator::IsochronousAudio::RampSample(0, expected) &&
                 recorded[i + 1] == Simulator::IsochronousAudio::RampSample(1, expected);
    trip.breaks += exact ? 0 : 1;
    ++trip.looped;
  }
  return trip;
}
