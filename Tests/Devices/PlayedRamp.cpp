/*
 * Reads the harness ramp back out of recorded playback and counts streaming restarts from packet
 * start times. It also measures lateness from the machine's kernel state and flight recorder.
 * Lateness::Now is read before and after a stream, Since takes the difference, and RecordDrops
 * turns that into test properties and a message line.
 */
#include "PlayedRamp.h"

#include <gtest/gtest.h>

#include <utility>

PlayedRamp ExaminePlayed(const std::vector<int32_t> &samples) {
  PlayedRamp played;
  bool inRun = false;
  uint32_t previous = 0;
  for (size_t at = 0; at < samples.size(); ++at) {
    // The ramp's value sits in the top 24 bits (RampSignal.h).
    uint32_t value = static_cast<uint32_t>(samples[at]) >> 8;
    // A zero sample is silence and ends any run. Any other sample starts a run or must be one more
    // than the previous value, modulo 2^24, so 0xFFFFFF is followed by 0.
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
  // Counts gaps above 2 ms between packet starts: starts of 0, 10000 and 40000 give one restart.
  for (size_t i = 1; i < packets.size(); ++i) restarts += packets[i].start - packets[i - 1].start > kGap;
  return restarts;
}

Lateness Lateness::Now(machine::Machine &machine) {
  Lateness now;
  auto state = machine.Kernel();
  // A failed read marks the test failed but leaves kernel at 0 and still counts the trace lines.
  EXPECT_TRUE(state);
  if (state) now.kernel = state->lateFrames + state->lateDpcs;
  const std::string recorded = machine.FlightRecorder();
  auto count = [&](const std::string &line) {
    size_t found = 0;
    // Counts every occurrence of the trace prefix in the recorder's text.
    for (size_t at = recorded.find(line); at != std::string::npos; at = recorded.find(line, at + 1)) ++found;
    return found;
  };
  now.renderPeriods = count("Tavra: render period ");
  now.renderRestarts = count("Tavra: render stream restarts ");
  return now;
}

Lateness Lateness::Since(const Lateness &before) const {
  return {kernel - before.kernel, renderPeriods - before.renderPeriods, renderRestarts - before.renderRestarts};
}

std::string RecordDrops(const Lateness &late, size_t playbackRestarts, size_t captureRestarts) {
  const std::pair<const char *, uint64_t> figures[] = {{"kernel-late", late.kernel},
                                                       {"late-render-periods", late.renderPeriods},
                                                       {"render-restarts", late.renderRestarts},
                                                       {"playback-restarts", playbackRestarts},
                                                       {"capture-restarts", captureRestarts}};
  std::string line;
  for (const auto &[name, value] : figures) {
    testing::Test::RecordProperty(name, std::to_string(value));
    // Gives, for example, "kernel-late 3, late-render-periods 0, ..." ending in a newline.
    line += std::string(line.empty() ? "" : ", ") + name + " " + std::to_string(value);
  }
  return line + "\n";
}
