// The device's loopback returns playback on the capture side at its fixed
// latency, also after playback ran out or came short for a while.
#include <gtest/gtest.h>

#include <simulator/IsochronousAudio.h>

#include <vector>

using namespace Simulator;

namespace {

constexpr uint32_t kLoopRate = 48000;
constexpr uint32_t kLoopFramesPerMs = kLoopRate / 1000;
constexpr uint32_t kLoopSubslot = 4;

// Drives one device a millisecond at a time: an OUT packet of numbered
// frames (channel 0 holds the frame's number + 1), then an IN packet.
struct LoopbackBus {
  IsochronousAudio audio{8, 6, kLoopSubslot};
  uint64_t played = 0;
  uint64_t captured = 0;
  BusTime now = 0;
  // For every playback frame: when it was due, in capture frames (the
  // capture count when its packet was queued, plus its place in it).
  std::vector<uint64_t> dueAt;
  // For every playback frame returned: the capture frames from when it was
  // due to its return.
  std::vector<uint64_t> lags;

  void Play(uint32_t frames) {
    std::vector<uint8_t> packet(frames * 6 * kLoopSubslot);
    for (uint32_t f = 0; f < frames; ++f) {
      const uint32_t word = static_cast<uint32_t>(played + f + 1) << 8;
      for (uint32_t b = 0; b < kLoopSubslot; ++b)
        packet[f * 6 * kLoopSubslot + b] = static_cast<uint8_t>(word >> (8 * b));
    }
    ASSERT_EQ(audio.Out(now, packet), TransferResult::Done(static_cast<uint32_t>(packet.size())));
    for (uint32_t f = 0; f < frames; ++f) dueAt.push_back(captured + f);
    played += frames;
  }

  void Capture() {
    std::vector<uint8_t> packet(kLoopFramesPerMs * 8 * kLoopSubslot);
    ASSERT_EQ(audio.In(now, BusTimePerMillisecond, kLoopRate, 0, packet),
              TransferResult::Done(static_cast<uint32_t>(packet.size())));
    now += BusTimePerMillisecond;
    for (uint32_t f = 0; f < kLoopFramesPerMs; ++f) {
      uint32_t word = 0;
      for (uint32_t b = 0; b < kLoopSubslot; ++b) word |= uint32_t{packet[f * 8 * kLoopSubslot + b]} << (8 * b);
      if (word != 0) lags.push_back(captured + f - dueAt.at((word >> 8) - 1));
    }
    captured += kLoopFramesPerMs;
  }
};

// Playback that stops for 10 ms (the host fell behind), and playback that
// comes short (frames lost on the way) for 10 ms: the frames after either
// come back as late as before.
TEST(Loopback, KeepsItsLatencyWhenPlaybackRunsOutOrComesShort) {
  LoopbackBus bus;
  bus.audio.SetLoopback(true);
  auto stream = [&](int ms, uint32_t frames) {
    for (int i = 0; i < ms; ++i) {
      if (frames) bus.Play(frames);
      bus.Capture();
    }
  };
  stream(50, kLoopFramesPerMs);
  ASSERT_FALSE(bus.lags.empty());
  const uint64_t lag = bus.lags.front();
  EXPECT_GE(lag + kLoopFramesPerMs, IsochronousAudio::LoopbackLatencyFrames);
  EXPECT_EQ(bus.audio.LoopbackUnderruns(), 0u);
  stream(10, 0);
  size_t before = bus.lags.size();
  stream(50, kLoopFramesPerMs);
  ASSERT_GT(bus.lags.size(), before) << "the loopback returns playback again";
  stream(10, kLoopFramesPerMs / 2);
  before = bus.lags.size();
  stream(50, kLoopFramesPerMs);
  ASSERT_GT(bus.lags.size(), before);
  for (uint64_t each : bus.lags) ASSERT_GE(each + kLoopFramesPerMs, IsochronousAudio::LoopbackLatencyFrames);
  EXPECT_EQ(bus.lags.back(), lag);
}

}  // namespace
