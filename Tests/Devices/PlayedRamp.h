// What a Tavra played of the harness's ramp (Platform/KsHarness/RampSignal.h)
// through the driver, as the device recorded it: runs of the ramp on one
// playback channel between silences, samples in a run that are not one
// step on from the one before (a period lost, or mixed in twice), and the
// restarts of the device's streaming in one direction (intervals without
// a packet), which the machine's kernel causes when the host's load makes
// it late.
#pragma once

#include <machine/Machine.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PlayedRamp {
  size_t runs = 0;
  size_t breaks = 0;
  std::string firstBreak;  // "at N: A then B"
};

PlayedRamp ExaminePlayed(const std::vector<int32_t> &samples);
size_t StreamingRestarts(const std::vector<machine::TavraIsoPacket> &packets);
