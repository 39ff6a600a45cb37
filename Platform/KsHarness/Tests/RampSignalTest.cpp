// The harness's ramp: what it plays, and what it makes of a recording.
#include <gtest/gtest.h>

#include <cstring>

#include "RampSignal.h"

using KsHarness::RampSignal;

namespace {

// Builds `frames` sample frames of the ramp from a fresh start, so frame n holds n steps.
std::vector<uint8_t> Played(unsigned sampleBytes, unsigned channels, size_t frames) {
  RampSignal ramp(sampleBytes, channels);
  std::vector<uint8_t> bytes(frames * sampleBytes * channels);
  // In two pieces: the ramp goes on across them.
  ramp.Fill(bytes.data(), bytes.size() / 2 / (sampleBytes * channels) * (sampleBytes * channels));
  // Rounded down to whole frames like the first Fill's length, so the second Fill starts exactly
  // where the first stopped. Played(4, 2, 3) has 24 bytes: half is 12 / 8 × 8 = 8.
  size_t half = bytes.size() / 2 / (sampleBytes * channels) * (sampleBytes * channels);
  ramp.Fill(bytes.data() + half, bytes.size() - half);
  return bytes;
}

TEST(RampSignal, FillsEveryChannelAndStepsInTheTop24Bits) {
  std::vector<uint8_t> bytes = Played(4, 2, 3);
  int32_t samples[6];
  std::memcpy(samples, bytes.data(), sizeof samples);
  EXPECT_EQ(samples[0], 0);
  // samples[2] is channel 0 of frame 1: a 32-bit ramp steps by 256.
  EXPECT_EQ(samples[2], 256);
  EXPECT_EQ(samples[3], 256);
  EXPECT_EQ(samples[5], 512);
  std::vector<uint8_t> narrow = Played(1, 1, 300);
  // One-byte samples step by 1 under mask 0xFF, so frame 255 holds 255 and frame 256 wraps to 0.
  EXPECT_EQ(narrow[255], 255);
  EXPECT_EQ(narrow[256], 0);  // wraps at the sample's width
}

TEST(RampSignal, FindsTheRampAndItsGaps) {
  struct Case {
    const char *what;
    unsigned sampleBytes, channels;
    size_t silenceBefore, silenceAfter, dropAt;
    int64_t start;
    uint64_t frames, gaps;
  } cases[] = {
      // The first frame (value 0) is silence to the check.
      {"whole", 4, 2, 0, 0, 0, 1, 999, 0},
      {"after silence, before silence", 4, 2, 37, 50, 0, 38, 999, 0},
      {"a frame lost", 4, 2, 10, 0, 500, 11, 998, 1},
      {"bytes across the wrap", 1, 1, 0, 0, 0, 1, 999, 0},
      {"16-bit stereo", 2, 2, 5, 5, 700, 6, 998, 1},
  };
  // dropAt of 0 means no frame is dropped; otherwise that one ramp frame is erased before the
  // silence is added around it.
  for (const Case &c : cases) {
    size_t frameBytes = c.sampleBytes * c.channels;
    std::vector<uint8_t> ramp = Played(c.sampleBytes, c.channels, 1000);
    if (c.dropAt != 0) ramp.erase(ramp.begin() + c.dropAt * frameBytes, ramp.begin() + (c.dropAt + 1) * frameBytes);
    std::vector<uint8_t> recording(c.silenceBefore * frameBytes);
    recording.insert(recording.end(), ramp.begin(), ramp.end());
    recording.resize(recording.size() + c.silenceAfter * frameBytes);
    // Examine uses only the sizes, so a fresh RampSignal can check a recording it did not play.
    RampSignal::Check check = RampSignal(c.sampleBytes, c.channels).Examine(recording);
    EXPECT_EQ(check.start, c.start) << c.what;
    EXPECT_EQ(check.frames, c.frames) << c.what;
    EXPECT_EQ(check.gaps, c.gaps) << c.what;
  }
  // 800 zero bytes are 100 silent frames, so no ramp is found.
  EXPECT_EQ(RampSignal(4, 2).Examine(std::vector<uint8_t>(800)).start, -1);
}

}  // namespace
