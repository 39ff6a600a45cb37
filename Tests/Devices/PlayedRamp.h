// What a Tavra played of the harness's ramp (Platform/KsHarness/RampSignal.h)
// through the driver, as the device recorded it: runs of the ramp on one
// playback channel between silences, samples in a run that are not one
// step on from the one before (a period mixed in twice, or a read that
// skipped), and the restarts of the device's streaming in one direction
// (intervals without a packet). The machine's kernel causes restarts, and
// silence between runs, when the host's load makes it late.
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
// How late the machine ran while a test streamed: read before the stream
// and after it, and take the difference.
struct Lateness {
  // The real-time kernel's late frames and late DPCs (machine::KernelState);
  // most of them cost no period.
  uint64_t kernel = 0;
  // Render periods the driver dropped or moved on, and render streams it
  // restarted with the device (its trace lines in the flight recorder's
  // kernel ring): each left silence in the playback. A restart quicker than
  // the device's packets show is seen only here.
  size_t renderPeriods = 0;
  size_t renderRestarts = 0;

  static Lateness Now(machine::Machine &machine);
  Lateness Since(const Lateness &before) const;
};

// Records the lateness and the restarts of both directions as the test's
// properties and returns them as a line for its failure messages.
std::string RecordDrops(const Lateness &late, size_t playbackRestarts, size_t captureRestarts);
