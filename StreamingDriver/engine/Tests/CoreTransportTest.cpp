#include <cstring>
#include <map>
#include <vector>

#include <CoreTransport.h>
#include <DefaultCapabilities.h>

#include "KernelFixture.h"
#include "SampleReference.h"
#include "TransportDoubles.h"

namespace {

using Bytes = std::vector<UCHAR>;

// Bytes per playback frame of the product's record: six 32-bit samples.
constexpr ULONG B = 24;
constexpr ULONG RingFrames = 4 * 512;

class CoreTransportTest : public KernelFixture<> {
 protected:
  void SetUp() override {
    FillDefaultCapabilities(0, &record);
    transport.SetEngine(&engine);
  }
  void TearDown() override {
    transport.Shutdown();
    KernelFixture<>::TearDown();
  }

  // The device side runs at DISPATCH_LEVEL.
  template <class F>
  void AtDispatch(F body) {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    body();
    KeLowerIrql(old);
  }

  LONG Capture(ULONG frames, ULONG nominal, ULONG flags = 0, LONG offset = 0) {
    const void *buffers[] = {capture.data()};
    LONG result = 0;
    AtDispatch([&] { result = transport.OnCaptureData(frame++, buffers, frames, flags, nominal, offset); });
    return result;
  }

  void *Fill(ULONG start, ULONG frames, ULONG previousStart, ULONG previousFrames, void *packet = nullptr,
             ULONG pipe = 0) {
    AtDispatch([&] { transport.FillPlaybackData(start, frames, pipe, &packet, previousStart, previousFrames); });
    return packet;
  }

  LONG Write(LONG *position, const void *buffer, ULONG frames, const std::vector<ChannelSpan> &spans, ULONG id = 0) {
    const void *buffers[] = {buffer};
    LONG result = 0;
    AtDispatch([&] {
      result = transport.WritePlayback(id, position, buffers, 1, clientMap, spans.data(), ULONG(spans.size()), frames);
    });
    return result;
  }

  UCHAR *Ring(ULONG byte = 0) const { return transport.GetPlaybackRing().GetBuffer(0) + byte; }

  FakeDeviceCore core;
  RecordingEngine engine;
  CoreTransport transport{&core};
  CapabilitiesRecord record;
  ChannelMap clientMap = reference::PackedMap(6, 4);
  Bytes capture = Bytes(32 * 64, 0x33);
  ULONG frame = 100;
};

TEST_F(CoreTransportTest, AppliesARecord) {
  ASSERT_EQ(transport.SetCapabilities(record), 0);
  const RingBuffer &ring = transport.GetPlaybackRing();
  EXPECT_EQ(ring.GetCapacity(), RingFrames * B);
  EXPECT_EQ(ring.GetChannelCount(), 1u);
  // The guard asked for (6272 frames) is clamped to the capacity.
  EXPECT_EQ(ring.GetGuard(), RingFrames * B);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(Ring()) % PAGE_SIZE, 0u);
  EXPECT_EQ(host.GetPool().Usage(Kernel::ContiguousMemoryTag).liveBytes, ROUND_TO_PAGES(2 * RingFrames * B));
  ULONG id, index;
  EXPECT_EQ(transport.GetRate(&id, &index), 44100u);
  EXPECT_EQ(core.rateTables, std::vector<ULONG>{0});
  EXPECT_EQ(engine.formats, std::vector<ULONG>{0});
  EXPECT_EQ(engine.rates, (std::vector<std::pair<ULONG, ULONG>>{{0, 44100}}));

  // Again: no rate change to report.
  ASSERT_EQ(transport.SetCapabilities(record), 0);
  EXPECT_EQ(engine.rates.size(), 1u);

  // Refused while the core streams; nothing applied.
  core.configured = true;
  record.configurationId = 5;
  EXPECT_EQ(transport.SetCapabilities(record), E_FAIL);
  CapabilitiesRecord applied;
  transport.GetCapabilities(&applied);
  EXPECT_EQ(applied.configurationId, 0u);
  EXPECT_EQ(core.rateTables.size(), 2u);
}

// Without a ring (allocation failed, or a record without audio) the record is
// applied, playback writes do nothing and OUT transfers get no address; the
// engine still gets its capture batches.
TEST_F(CoreTransportTest, WithoutARing) {
  for (bool failAllocation : {true, false}) {
    record.configurationId = failAllocation ? 3 : 4;
    if (failAllocation)
      host.GetPool().InjectFailures(Kernel::ContiguousMemoryTag, 0, 1);
    else
      record.MakeNoAudio();
    EXPECT_EQ(transport.SetCapabilities(record), failAllocation ? CoreTransport::PlaybackRingFailed : 0);
    host.GetPool().ClearInjection();
    CapabilitiesRecord applied;
    transport.GetCapabilities(&applied);
    EXPECT_EQ(applied.configurationId, record.configurationId);
    EXPECT_EQ(transport.GetPlaybackRing().GetCapacity(), 0u);
    EXPECT_EQ(host.GetPool().Usage(Kernel::ContiguousMemoryTag).liveBlocks, 0u);
    Bytes out(B);
    EXPECT_EQ(Fill(10, 1, 9, 1, out.data()), nullptr);
    LONG position = 0;
    Bytes client(B * 4, 1);
    EXPECT_EQ(Write(&position, client.data(), 4, {{0, 6}}, record.configurationId), 0);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(Capture(6, 6), 7);
  }
}

// Marked-word playback is silent with marker bytes, not zeros: 0x40 on the
// audio channels and 0x80 on the extra channel.
TEST_F(CoreTransportTest, MarkedWordPlaybackFillsWithMarkedSilence) {
  record.outputLayout = {1, 1, 28, 0, 6, 1, 4, -4};
  ASSERT_EQ(transport.SetCapabilities(record), 0);
  Bytes silence;
  for (int c = 0; c < 7; ++c) silence.insert(silence.end(), {UCHAR(c < 6 ? 0x40 : 0x80), 0, 0, 0});
  const RingBuffer &ring = transport.GetPlaybackRing();
  ULONG frames = (ring.GetCapacity() + ring.GetGuard()) / 28;
  for (ULONG f : {0u, 1u, frames - 1}) EXPECT_EQ(Bytes(Ring(f * 28), Ring(f * 28 + 28)), silence) << f;
  std::memset(Ring(), 0x11, 3 * 28);
  Capture(2, 2);
  EXPECT_EQ(Bytes(Ring(28), Ring(56)), silence);
  EXPECT_EQ(Bytes(Ring(56), Ring(60)), Bytes(4, 0x11));
  EXPECT_EQ(Bytes(Ring(RingFrames * 28 + 28), Ring(RingFrames * 28 + 56)), silence);
}

TEST_F(CoreTransportTest, CaptureAdvancesThePlaybackRing) {
  ASSERT_EQ(transport.SetCapabilities(record), 0);
  std::memset(Ring(), 0x55, 48 * B);
  transport.SetEngine(nullptr);
  EXPECT_EQ(Capture(48, 48), -1);
  EXPECT_EQ(transport.GetPlaybackRing().GetReadPosition(), 48 * B);
  EXPECT_EQ(Bytes(Ring(), Ring(48 * B)), Bytes(48 * B, 0));

  // One frame short of nominal, a position offset of 3, and 46 frames of
  // playback lead at 44.1 kHz: the engine gets position read + 48 frames.
  transport.SetEngine(&engine);
  EXPECT_EQ(Capture(47, 48, 0x8, 3), 7);
  ASSERT_EQ(engine.transfers.size(), 1u);
  const RecordingEngine::Transfer &t = engine.transfers[0];
  EXPECT_EQ(t.configurationId, 0u);
  EXPECT_EQ(t.buffer, capture.data());
  EXPECT_EQ(t.channels, 8u);
  EXPECT_EQ(t.pipes, 1u);
  EXPECT_EQ(t.frames, 47u);
  EXPECT_EQ(t.flags, 0x8u);
  EXPECT_EQ(t.position, LONG((96 + 48) * B));

  // A new start of streaming counts captured and consumed frames afresh.
  transport.ResetTransferState();
  Capture(48, 48);
  EXPECT_EQ(engine.transfers.back().position, LONG((144 + 46) * B));
}

TEST_F(CoreTransportTest, RateChanges) {
  ASSERT_EQ(transport.SetCapabilities(record), 0);
  engine.rates.clear();
  struct Case {
    ULONG id, index;
    NTSTATUS status;
    ULONG expectedRate, expectedId;
    size_t requests;
  } cases[] = {
      {0, 3, STATUS_SUCCESS, 96000, 0, 1},       // applied
      {7, 1, STATUS_SUCCESS, 96000, 0, 1},       // stale id: answered with the applied one
      {0, 4, STATUS_SUCCESS, 96000, 0, 1},       // no such rate
      {0, 1, STATUS_UNSUCCESSFUL, 96000, 0, 2},  // the core refused
      {0, 1, STATUS_SUCCESS, 48000, 0, 3},
  };
  for (const Case &c : cases) {
    core.rateStatus = c.status;
    ULONG id = c.id;
    EXPECT_EQ(transport.SetRate(&id, c.index), c.expectedRate);
    EXPECT_EQ(id, c.expectedId);
    EXPECT_EQ(core.rateRequests.size(), c.requests);
  }
  EXPECT_EQ(engine.rates, (std::vector<std::pair<ULONG, ULONG>>{{0, 96000}, {0, 48000}}));
  transport.SetAudioEnabled(2);
  EXPECT_EQ(core.enables, std::vector<ULONG>{2});
}

TEST_F(CoreTransportTest, PlaybackWindow) {
  ASSERT_EQ(transport.SetCapabilities(record), 0);
  Capture(48, 48);
  Bytes client(64 * clientMap.bytesPerFrame);
  for (size_t i = 0; i < client.size(); ++i) client[i] = UCHAR(i * 7 + 1);
  struct Case {
    const char *what;
    LONG position;
    ULONG id;
    LONG result;
    LONG expectedPosition;
  } cases[] = {
      {"no position yet", -1, 0, E_PENDING, -1},
      {"stale configuration", 0, 1, E_PENDING, 0},
      {"beyond the ring", LONG(RingFrames * B), 0, E_PENDING, -1},
      // Just behind the read position: out of the window, moved on by the period.
      {"behind the reader", LONG(38 * B), 0, CoreTransport::PlaybackOutOfWindow, LONG((38 + 64) * B)},
      // 522 free frames: the write would leave fewer than 512.
      {"no room yet", LONG((48 + RingFrames - 1 - 522) * B), 0, CoreTransport::PlaybackNoRoomYet,
       LONG((48 + RingFrames - 1 - 522) * B)},
  };
  for (const Case &c : cases) {
    LONG position = c.position;
    EXPECT_EQ(Write(&position, client.data(), 64, {{0, 6}}, c.id), c.result) << c.what;
    EXPECT_EQ(position, c.expectedPosition) << c.what;
  }
  EXPECT_EQ(Bytes(Ring(), Ring(RingFrames * B)), Bytes(RingFrames * B, 0));

  // Client channels 0-1 go to wire channels 0-1, 2-3 to 4-5 (of six in a
  // client frame, the first four are used).
  LONG position = (48 + 46) * B;
  ASSERT_EQ(Write(&position, client.data(), 64, {{0, 2}, {4, 2}}), 0);
  EXPECT_EQ(position, LONG((48 + 46 + 64) * B));
  Bytes expected(64 * B, 0);
  ChannelMap wire = transport.GetPlaybackMap();
  reference::Convert(client.data(), expected.data(), clientMap, wire, 0, 0, 2, 64, true);
  reference::Convert(client.data(), expected.data(), clientMap, wire, 2, 4, 2, 64, true);
  EXPECT_EQ(Bytes(Ring(94 * B), Ring((94 + 64) * B)), expected);
}

TEST_F(CoreTransportTest, OutTransferPositions) {
  ASSERT_EQ(transport.SetCapabilities(record), 0);
  transport.ResetTransferState();
  struct Case {
    ULONG start, frames, previousStart, previousFrames;
    ULONG expectedFrame;
  } cases[] = {
      {10, 6, 9, 6, 0},    // the first transfer follows whatever came before
      {11, 6, 10, 6, 6},   // consecutive
      {12, 7, 11, 6, 12},  // consecutive
      {14, 6, 13, 6, 24},  // 13 was never filled: gap at 12 + 6, then its own 6 frames
      {13, 6, 12, 7, 18},  // the gap transfer itself
      {14, 6, 13, 6, 24},  // repeated
      {12, 7, 11, 6, 24},  // earlier, not the gap
  };
  for (const Case &c : cases)
    EXPECT_EQ(Fill(c.start, c.frames, c.previousStart, c.previousFrames), Ring(c.expectedFrame * B)) << c.start;
  // An OUT pipe the ring does not have uses the first buffer.
  EXPECT_EQ(Fill(15, 6, 14, 6, nullptr, 3), Ring(30 * B));
}

// A transfer inside one page is sent from the ring; one that crosses a page is
// copied into the caller's buffer, and the copy follows later writes to the
// ring until the transfer is done.
TEST_F(CoreTransportTest, PageCrossingTransfersAreBounced) {
  ASSERT_EQ(transport.SetCapabilities(record), 0);
  transport.ResetTransferState();
  for (ULONG i = 0; i < 200 * B; ++i) *Ring(i) = UCHAR(i);
  Bytes first(170 * B), second(6 * B);
  EXPECT_EQ(Fill(10, 170, 9, 170, first.data()), Ring());
  ASSERT_EQ(Fill(11, 6, 10, 170, second.data()), second.data());
  EXPECT_EQ(second, Bytes(Ring(170 * B), Ring(176 * B)));

  Bytes client(8 * clientMap.bytesPerFrame, 0x21);
  LONG position = 168 * B;
  ASSERT_EQ(Write(&position, client.data(), 8, {{0, 6}}), 0);
  EXPECT_EQ(second, Bytes(Ring(170 * B), Ring(176 * B)));

  AtDispatch([&] { transport.OnPlaybackDone(0, second.data()); });
  Bytes done = second;
  position = 168 * B;
  ASSERT_EQ(Write(&position, client.data(), 8, {{0, 6}}), 0);
  EXPECT_EQ(second, done);
  EXPECT_NE(Bytes(Ring(170 * B), Ring(176 * B)), done);
}

// The device clock drives playback: each capture batch runs a stream that
// mixes the next frames of a ramp at the position it is given, while OUT
// transfers are filled four frames ahead, before the stream has written their
// data (some of them bounced), and played at their frame. The device plays
// silence, then the ramp without a gap or repeat, 98 frames (one batch and
// the 50 frames of lead at 48 kHz) behind the clock.
TEST_F(CoreTransportTest, PlaybackFollowsTheCaptureClock) {
  ASSERT_EQ(transport.SetCapabilities(record), 0);
  ULONG id = 0;
  ASSERT_EQ(transport.SetRate(&id, 1), 48000u);
  transport.ResetTransferState();
  constexpr ULONG N = 48, lead = 4, periods = 300;

  ULONG written = 0;
  LONG streamPosition = -1;
  engine.onTransfer = [&](LONG position, ULONG frames) {
    if (streamPosition < 0) streamPosition = position;
    std::vector<LONG> ramp(frames * 6);
    for (ULONG f = 0; f < frames; ++f)
      for (ULONG c = 0; c < 6; ++c) ramp[f * 6 + c] = LONG((written + f + 1) << 8 | c);
    ASSERT_EQ(Write(&streamPosition, ramp.data(), frames, {{0, 6}}), 0);
    written += frames;
  };

  std::vector<Bytes> slots(8, Bytes(N * B));
  std::map<ULONG, void *> queued;
  auto queue = [&](ULONG start) { queued[start] = Fill(start, N, start - 1, N, slots[start % 8].data()); };
  for (ULONG f = 0; f < lead; ++f) queue(f);
  Bytes played;
  size_t bounced = 0;
  for (ULONG f = 0; f < periods; ++f) {
    const UCHAR *packet = static_cast<const UCHAR *>(queued[f]);
    bounced += packet == slots[f % 8].data();
    played.insert(played.end(), packet, packet + N * B);
    AtDispatch([&] { transport.OnPlaybackDone(0, packet); });
    frame = f;
    Capture(N, N);
    queue(f + lead);
  }
  EXPECT_GT(bounced, 0u);
  EXPECT_LT(bounced, size_t(periods));
  for (ULONG t = 0; t < periods * N; ++t)
    for (ULONG c = 0; c < 6; ++c) {
      LONG sample;
      std::memcpy(&sample, played.data() + t * B + c * 4, 4);
      LONG expected = t < 98 ? 0 : LONG((t - 98 + 1) << 8 | c);
      ASSERT_EQ(sample, expected) << "frame " << t << " channel " << c;
    }
}

}  // namespace
