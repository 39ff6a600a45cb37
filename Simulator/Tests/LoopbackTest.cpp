// The device's loopback returns playback on the capture side at its fixed
// latency, also after playback ran out or came short for a while, and a new
// stream or rate begins it afresh.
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
  BusTime epoch = 0;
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
    ASSERT_EQ(audio.Out(now, kLoopRate, epoch, packet), TransferResult::Done(static_cast<uint32_t>(packet.size())));
    for (uint32_t f = 0; f < frames; ++f) dueAt.push_back(captured + f);
    played += frames;
  }

  void Capture() {
    std::vector<uint8_t> packet(kLoopFramesPerMs * 8 * kLoopSubslot);
    ASSERT_EQ(audio.In(now, BusTimePerMillisecond, kLoopRate, epoch, packet),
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

// A stream's first frame comes back exactly at the latency, and so does the
// first after playback stopped for 10 ms (the host fell behind) and ran out.
// Playback that comes short (frames lost on the way) for 10 ms takes no
// more than the low-water margin off the latency: the loop starts afresh
// before.
TEST(Loopback, KeepsItsLatencyWhenPlaybackRunsOutOrComesShort) {
  LoopbackBus bus;
  bus.audio.SetLoopback(true);
  auto stream = [&](int ms, uint32_t frames) {
    const size_t before = bus.lags.size();
    for (int i = 0; i < ms; ++i) {
      if (frames) bus.Play(frames);
      bus.Capture();
    }
    return std::vector<uint64_t>(bus.lags.begin() + static_cast<ptrdiff_t>(before), bus.lags.end());
  };
  const uint64_t latency = IsochronousAudio::LoopbackLatencyFrames;
  for (uint64_t lag : stream(50, kLoopFramesPerMs)) ASSERT_EQ(lag, latency);
  EXPECT_EQ(bus.audio.LoopbackUnderruns(), 0u);
  for (uint64_t lag : stream(10, 0)) ASSERT_EQ(lag, latency);
  const std::vector<uint64_t> resumed = stream(50, kLoopFramesPerMs);
  ASSERT_FALSE(resumed.empty()) << "the loopback returns playback again";
  for (uint64_t lag : resumed) ASSERT_EQ(lag, latency);
  std::vector<uint64_t> lags = stream(10, kLoopFramesPerMs / 2);
  const std::vector<uint64_t> after = stream(50, kLoopFramesPerMs);
  ASSERT_FALSE(after.empty());
  lags.insert(lags.end(), after.begin(), after.end());
  for (uint64_t lag : lags) {
    ASSERT_LE(lag, latency);
    ASSERT_GE(lag, latency - IsochronousAudio::LoopbackLowWaterFrames);
  }
}

// A stream that stops (no packet for a while, the host having stopped
// capturing first) or whose clock restarts (a new rate, the stream going
// on) leaves nothing in the loop: the next frame played comes back exactly
// at the latency, as on a device just plugged in.
TEST(Loopback, DropsWhatItHeldWhenTheStreamStopsOrTheRateChanges) {
  for (bool rateChange : {false, true}) {
    SCOPED_TRACE(rateChange ? "rate change" : "stream stop");
    LoopbackBus bus;
    bus.audio.SetLoopback(true);
    for (int i = 0; i < 20; ++i) {
      bus.Play(kLoopFramesPerMs);
      bus.Capture();
    }
    if (rateChange) {
      bus.epoch = bus.now;
    } else {
      for (int i = 0; i < 3; ++i) {
        bus.Play(kLoopFramesPerMs);
        bus.now += BusTimePerMillisecond;
      }
      bus.now += 20 * BusTimePerMillisecond;
    }
    const size_t before = bus.lags.size();
    for (int i = 0; i < 20; ++i) {
      bus.Play(kLoopFramesPerMs);
      bus.Capture();
    }
    ASSERT_GT(bus.lags.size(), before);
    for (size_t i = before; i < bus.lags.size(); ++i) ASSERT_EQ(bus.lags[i], IsochronousAudio::LoopbackLatencyFrames);
  }
}

}  // namespace
