// The stream engine over a core transport whose device core is a recording
// stand-in; capture batches are handed to the transport as the core does.
#include <cstring>
#include <memory>
#include <vector>

#include <DefaultCapabilities.h>
#include <KernelFixture.h>

#include "EngineDoubles.h"
#include "TransportDoubles.h"

namespace {

constexpr ULONG CaptureChannels = 8;
constexpr ULONG Rate48k = 1, Rate96k = 3;

class StreamEngineTest : public KernelFixture<> {
 protected:
  void SetUp() override {
    FillDefaultCapabilities(0, &record);
    ASSERT_EQ(transport.SetCapabilities(record), 0);
    ULONG id = 0;
    ASSERT_EQ(transport.SetRate(&id, Rate48k), 48000u);
    engine = std::make_unique<StreamEngine>(&transport);
    engine->SetListener(&listener);
  }
  void TearDown() override {
    owners.clear();
    engine.reset();
    transport.Shutdown();
    KernelFixture<>::TearDown();
  }

  // One capture batch of `frames` (nominal as many), at DISPATCH_LEVEL, with
  // the position offset of a capture callback delay (1 unless given), as the
  // core gives. Capture sample: channel in the top byte, the running frame
  // below.
  LONG Batch(ULONG frames, ULONG flags = 0, LONG delay = 1) {
    capture.resize(frames * CaptureChannels);
    for (ULONG f = 0; f < frames; ++f)
      for (ULONG c = 0; c < CaptureChannels; ++c) capture[f * CaptureChannels + c] = Sample(c, captured + f);
    captured += frames;
    const void *buffers[] = {capture.data()};
    LONG result = 0;
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    result = transport.OnCaptureData(startFrame++, buffers, frames, flags, frames, Lead() * delay);
    KeLowerIrql(old);
    return result;
  }
  static LONG Sample(ULONG channel, ULONG frame) { return static_cast<LONG>(channel << 24 | frame); }
  LONG Lead() const { return static_cast<LONG>(record.playbackOffsets[Rate48k]); }
  // The transport's position for the next batch, as OnCaptureData derives it.
  LONG NextPosition(ULONG frames, LONG delay = 1) {
    const RingBuffer &ring = transport.GetPlaybackRing();
    return static_cast<LONG>(
        transport.AdvancePosition(ring.GetReadPosition(), static_cast<LONG>(frames) + (delay + 1) * Lead()));
  }
  LONG RingSample(LONG position, ULONG channel) {
    LONG value;
    std::memcpy(&value, transport.GetPlaybackRing().GetBuffer(0) + position + channel * 4, 4);
    return value;
  }
  AudioStream *FormattedCapture(RecordingOwner &owner, ULONG period, ULONG first = 0, ULONG channels = 2) {
    AudioStream *stream = engine->CreateCaptureStream(&owner);
    EXPECT_EQ(stream->SetFormat(record, period, map2, 1, first, channels), S_OK);
    return stream;
  }
  AudioStream *FormattedDirect(RecordingOwner &owner, ULONG period) {
    AudioStream *stream = engine->CreateDirectStream(&owner);
    EXPECT_EQ(stream->SetFormatChecked(record, period, map2, 1, map2, 1, 0, 2, 0, 2), S_OK);
    return stream;
  }
  RenderStream *FormattedRender(RecordingOwner &owner, ULONG period) {
    RenderStream *stream = engine->CreateRenderStream(&owner);
    EXPECT_EQ(stream->SetFormat(record, period, map2, 1, 0, 2), S_OK);
    return stream;
  }
  // A render stream of `period` frames whose buffers are a ramp
  // (`rampBuffers`: 0x1000, 0x1001, ... interleaved), not yet handed in.
  RenderStream *RampRender(RecordingOwner &owner, ULONG period) {
    RenderStream *stream = FormattedRender(owner, period);
    ramp.resize(period * 2);
    for (ULONG i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<LONG>(0x1000 + i);
    rampBuffers[0] = ramp.data();
    return stream;
  }
  // The same, running, its first period written by a batch.
  RenderStream *RampRenderPastItsFirstPeriod(RecordingOwner &owner, ULONG period) {
    RenderStream *stream = RampRender(owner, period);
    stream->SetBuffers(rampBuffers, 0);
    engine->StartRenderStream(stream);
    Batch(48);
    EXPECT_EQ(owner.Periods(), 1);
    return stream;
  }
  // The ramp's period lies in the ring from `position`, mixed in once (twice,
  // its samples would double).
  void ExpectRampOnceAt(LONG position) {
    for (ULONG f = 0; f < ramp.size() / 2; ++f)
      ASSERT_EQ(RingSample(static_cast<LONG>(transport.AdvancePosition(position, f)), 0),
                static_cast<LONG>(0x1000 + 2 * f))
          << f;
  }

  CapabilitiesRecord record;
  FakeDeviceCore core;
  CoreTransport transport{&core};
  std::unique_ptr<StreamEngine> engine;
  RecordingListener listener;
  std::vector<std::unique_ptr<RecordingOwner>> owners;
  std::vector<LONG> capture;
  ULONG captured = 0;
  ULONG startFrame = 0;
  ChannelMap map2 = reference::PackedMap(2, 4);
  std::vector<LONG> ramp;
  const void *rampBuffers[1] = {};
};

TEST_F(StreamEngineTest, AudioStreamingIsSwitchedOnByTheFirstStartAndOffAfterTheLastStop) {
  RecordingOwner a, b;
  AudioStream *first = FormattedCapture(a, 64);
  AudioStream *second = FormattedCapture(b, 64);
  EXPECT_EQ(engine->SetStreamRunning(first, true), 0);
  EXPECT_EQ(engine->SetStreamRunning(first, true), 1);
  EXPECT_EQ(engine->SetStreamRunning(second, true), 0);
  EXPECT_EQ(core.enables, (std::vector<ULONG>{1, 2}));
  EXPECT_EQ(listener.States(), std::vector<bool>{true});
  EXPECT_EQ(engine->GetRunningCount(), 2);
  EXPECT_EQ(engine->SetStreamRunning(first, false), 0);
  EXPECT_EQ(core.enables, (std::vector<ULONG>{1, 2}));
  EXPECT_EQ(engine->SetStreamRunning(second, false), 0);
  EXPECT_EQ(engine->SetStreamRunning(second, false), 1);
  EXPECT_EQ(core.enables, (std::vector<ULONG>{1, 2, 0}));
  EXPECT_EQ(listener.States(), (std::vector<bool>{true, false}));
  EXPECT_FALSE(engine->IsRunning());
  engine->DestroyCaptureStream(first);
  engine->DestroyCaptureStream(second);
}

TEST_F(StreamEngineTest, AStreamBelowTheMinimumPeriodOfTheRateInForceDoesNotStart) {
  ULONG id = 0;
  ASSERT_EQ(transport.SetRate(&id, Rate96k), 96000u);
  EXPECT_EQ(engine->GetMinPeriod(), 128u);
  RecordingOwner a, b;
  AudioStream *short64 = FormattedCapture(a, 64);
  AudioStream *long128 = FormattedCapture(b, 128);
  EXPECT_EQ(engine->SetStreamRunning(short64, true), E_FAIL);
  EXPECT_EQ(engine->SetStreamRunning(long128, true), 0);
  EXPECT_EQ(core.enables, std::vector<ULONG>{1});
  engine->DestroyCaptureStream(short64);
  engine->DestroyCaptureStream(long128);
  EXPECT_EQ(core.enables, (std::vector<ULONG>{1, 0}));
}

TEST_F(StreamEngineTest, FramesBeyondACompletePeriodWaitInTheRingForTheNextBuffers) {
  RecordingOwner owner;
  AudioStream *stream = FormattedCapture(owner, 64, 2, 2);
  std::vector<LONG> first(64 * 2), second(64 * 2);
  void *buffers[] = {first.data()};
  ASSERT_EQ(stream->SetInputBuffers(buffers, 0), S_OK);
  ASSERT_EQ(engine->SetStreamRunning(stream, true), 0);
  EXPECT_EQ(Batch(100), 64 - 36);
  EXPECT_EQ(owner.Periods(), 1);
  EXPECT_EQ(stream->GetFillCount(), 36u);
  EXPECT_EQ(first[0], Sample(2, 0));
  EXPECT_EQ(first[127], Sample(3, 63));
  buffers[0] = second.data();
  ASSERT_EQ(stream->SetInputBuffers(buffers, 0), S_OK);
  EXPECT_EQ(stream->GetProgress(), 36);
  EXPECT_EQ(stream->GetFillCount(), 0u);
  EXPECT_EQ(second[0], Sample(2, 64));
  EXPECT_EQ(second[71], Sample(3, 99));
  // A period under way refuses new buffers; the batch that completes it
  // takes what it needs and keeps the rest.
  EXPECT_EQ(stream->SetInputBuffers(buffers, 0), E_FAIL);
  Batch(40);
  EXPECT_EQ(owner.Periods(), 2);
  EXPECT_EQ(second[127], Sample(3, 127));
  EXPECT_EQ(stream->GetFillCount(), 12u);
  EXPECT_TRUE(owner.Statuses().empty());
  engine->DestroyCaptureStream(stream);
}

TEST_F(StreamEngineTest, ALeftoverBeyondTheRingsRoomIsReportedAndNotStored) {
  RecordingOwner owner;
  AudioStream *stream = FormattedCapture(owner, 64);
  std::vector<LONG> buffer(64 * 2);
  void *buffers[] = {buffer.data()};
  stream->SetInputBuffers(buffers, 0);
  engine->SetStreamRunning(stream, true);
  // The ring holds two periods less one frame.
  Batch(64 + 200);
  EXPECT_EQ(owner.Statuses(), std::vector<ULONG>{EngineClient::StatusOverflow});
  EXPECT_EQ(stream->GetFillCount(), 127u);
  engine->DestroyCaptureStream(stream);
}

TEST_F(StreamEngineTest, ABatchForAnotherRecordOrWithNothingRunningIsRefused) {
  EXPECT_EQ(Batch(48), -1);
  RecordingOwner owner;
  AudioStream *stream = FormattedCapture(owner, 64);
  engine->SetStreamRunning(stream, true);
  EXPECT_GT(Batch(48), 0);
  const void *buffers[] = {capture.data()};
  LONG result = 0;
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  result = engine->OnTransfer(7, buffers, transport.GetPlaybackMap(), 1, 48, 0, 0);
  KeLowerIrql(old);
  EXPECT_EQ(result, -1);
  engine->DestroyCaptureStream(stream);
}

TEST_F(StreamEngineTest, ARenderStreamStartedBeforeAnyBatchIsWrittenAtTheNextBatch) {
  RecordingOwner owner;
  RenderStream *stream = FormattedRender(owner, 64);
  std::vector<LONG> frames(64 * 2);
  for (ULONG i = 0; i < frames.size(); ++i) frames[i] = static_cast<LONG>(0x1000 + i);
  const void *buffers[] = {frames.data()};
  ASSERT_EQ(stream->SetBuffers(buffers, 0), S_OK);
  EXPECT_EQ(engine->StartRenderStream(stream), E_PENDING);
  EXPECT_EQ(core.enables, (std::vector<ULONG>{1, 2}));
  EXPECT_EQ(listener.States(), std::vector<bool>{true});
  EXPECT_TRUE(stream->IsPending());
  EXPECT_EQ(engine->StartRenderStream(stream), E_FAIL);
  EXPECT_EQ(stream->SetBuffers(buffers, 0), E_FAIL);

  LONG position = NextPosition(48);
  Batch(48);
  EXPECT_EQ(owner.Periods(), 1);
  EXPECT_FALSE(stream->IsPending());
  EXPECT_EQ(RingSample(position, 0), 0x1000);
  EXPECT_EQ(RingSample(position, 1), 0x1001);
  EXPECT_EQ(RingSample(position + 63 * 24, 1), 0x1000 + 127);
  EXPECT_EQ(stream->GetPosition(), static_cast<LONG>(transport.AdvancePosition(position, 64)));
  engine->DestroyRenderStream(stream);
  EXPECT_EQ(listener.States(), (std::vector<bool>{true, false}));
}

TEST_F(StreamEngineTest, ARenderPeriodOutsideTheWindowIsReportedAndThePositionMovesOn) {
  RecordingOwner owner;
  RenderStream *stream = FormattedRender(owner, 64);
  std::vector<LONG> frames(64 * 2, 5);
  const void *buffers[] = {frames.data()};
  stream->SetBuffers(buffers, 0);
  engine->StartRenderStream(stream);
  Batch(48);
  ASSERT_EQ(owner.Periods(), 1);
  // Nothing more is handed in until the read position has passed the
  // stream's position.
  for (int i = 0; i < 10; ++i) Batch(48);
  LONG stale = stream->GetPosition();
  stream->SetBuffers(buffers, 0);
  EXPECT_EQ(engine->StartRenderStream(stream), CoreTransport::PlaybackOutOfWindow);
  EXPECT_EQ(owner.Statuses(), std::vector<ULONG>{EngineClient::StatusLate});
  EXPECT_EQ(stream->GetPosition(), static_cast<LONG>(transport.AdvancePosition(stale, 64)));
  engine->DestroyRenderStream(stream);
}

// A stream so late that its position lies more than the window behind the
// read position looks to the ring as if it were far ahead: its due period
// is not lost but waits for the device's position and is written there.
TEST_F(StreamEngineTest, APeriodFarBehindTheReadPositionWaitsForTheDevicesPosition) {
  RecordingOwner owner;
  RenderStream *stream = RampRenderPastItsFirstPeriod(owner, 512);
  // The read position passes the stream's and goes 700 frames beyond it.
  const RingBuffer &ring = transport.GetPlaybackRing();
  ULONG capacity = ring.GetCapacity();
  ULONG ahead = (static_cast<ULONG>(stream->GetPosition()) + capacity - ring.GetReadPosition()) % capacity / 24;
  for (ULONG passed = 0; passed < ahead + 700; passed += 48) Batch(48);
  stream->SetBuffers(rampBuffers, 0);
  EXPECT_EQ(engine->StartRenderStream(stream), E_PENDING);
  EXPECT_EQ(owner.Periods(), 1);
  EXPECT_TRUE(stream->IsPending());
  LONG fresh = NextPosition(48);
  Batch(48);
  EXPECT_EQ(owner.Periods(), 2);
  ExpectRampOnceAt(fresh);
  engine->DestroyRenderStream(stream);
}

// A capture callback delay of 18 ms (a loaded host's late completions) puts
// the device's position 950 frames ahead of the read position, so a stream
// in step finds its next period due where the ring has less than the window
// and the period free. It waits at its place until the device has made room
// and is written right after the period before it, not at the device's
// position, which lies inside that period: mixed in over its end, the ramp
// broke (the loopback at 96000 under load).
TEST_F(StreamEngineTest, AStreamInStepBehindALongLeadWaitsForRoomAfterItsLastPeriod) {
  constexpr LONG Delay = 18;
  RecordingOwner owner;
  RenderStream *stream = RampRender(owner, 512);
  stream->SetBuffers(rampBuffers, 0);
  ASSERT_EQ(engine->StartRenderStream(stream), E_PENDING);
  LONG first = NextPosition(48, Delay);
  Batch(48, 0, Delay);
  ASSERT_EQ(owner.Periods(), 1);
  LONG next = static_cast<LONG>(transport.AdvancePosition(first, 512));
  ASSERT_EQ(stream->GetPosition(), next);
  stream->SetBuffers(rampBuffers, 0);
  ASSERT_EQ(engine->StartRenderStream(stream), E_PENDING);
  for (int batch = 0; batch < 40 && owner.Periods() < 2; ++batch) Batch(48, 0, Delay);
  ASSERT_EQ(owner.Periods(), 2);
  ExpectRampOnceAt(next);
  EXPECT_EQ(stream->GetPosition(), static_cast<LONG>(transport.AdvancePosition(next, 512)));
  EXPECT_TRUE(owner.Statuses().empty());
  engine->DestroyRenderStream(stream);
}

// A capture callback delay of 30 ms puts the device's lead (1550 frames)
// beyond what the ring holds ahead of its read position with a period and
// the window free. Positions go no further than the ring holds, and every
// period of a stream in step is written, one after the other: from the
// lead itself each would have found less than the window free and been
// dropped as late, and the stream played nothing.
TEST_F(StreamEngineTest, ALeadLongerThanTheRingHoldsDropsNoPeriodOfAStreamInStep) {
  constexpr LONG Delay = 30;
  RecordingOwner owner;
  RenderStream *stream = RampRender(owner, 512);
  LONG next = -1;
  for (int period = 1; period <= 8; ++period) {
    stream->SetBuffers(rampBuffers, 0);
    engine->StartRenderStream(stream);
    for (int batch = 0; batch < 40 && owner.Periods() < period; ++batch) Batch(48, 0, Delay);
    ASSERT_EQ(owner.Periods(), period);
    if (next >= 0) ExpectRampOnceAt(next);
    next = stream->GetPosition();
  }
  EXPECT_TRUE(owner.Statuses().empty());
  engine->DestroyRenderStream(stream);
}

// An owner that starves its stream for longer than the ring holds hands its
// next period in with the stream's place so far behind the read position
// that the ring takes it for one ahead with room: the period goes at the
// device's next position, not at its passed place (where it played a ring
// late, or was mixed in over the periods written after it).
TEST_F(StreamEngineTest, APeriodHandedARingLateGoesAtTheDevicesNextPosition) {
  RecordingOwner owner;
  RenderStream *stream = RampRenderPastItsFirstPeriod(owner, 512);
  for (ULONG passed = 0; passed < 2400; passed += 48) Batch(48);
  stream->SetBuffers(rampBuffers, 0);
  EXPECT_EQ(engine->StartRenderStream(stream), E_PENDING);
  EXPECT_EQ(owner.Periods(), 1);
  LONG fresh = NextPosition(48);
  Batch(48);
  EXPECT_EQ(owner.Periods(), 2);
  ExpectRampOnceAt(fresh);
  engine->DestroyRenderStream(stream);
}

TEST_F(StreamEngineTest, DirectStreamsTakeAPositionThenPlayTheirOutputOrReportItMissing) {
  RecordingOwner owner;
  AudioStream *stream = FormattedDirect(owner, 64);
  std::vector<LONG> input(64 * 2), output(64 * 2);
  for (ULONG i = 0; i < output.size(); ++i) output[i] = static_cast<LONG>(0x2000 + i);
  void *in[] = {input.data()};
  const void *out[] = {output.data()};
  stream->SetInputBuffers(in, 0);
  stream->SetOutputBuffers(out);
  ASSERT_EQ(engine->SetStreamRunning(stream, true), 0);

  // The first batch only gives the stream its position.
  LONG position = NextPosition(48);
  Batch(48);
  EXPECT_EQ(stream->GetPosition(), position);
  EXPECT_EQ(stream->GetProgress(), 0);
  // The output is mixed in by the batch that completes the period.
  Batch(48);
  EXPECT_EQ(stream->GetOutputState(), AudioStream::OutputGiven);
  Batch(48);
  EXPECT_EQ(owner.Periods(), 1);
  EXPECT_EQ(stream->GetOutputState(), AudioStream::OutputMixed);
  EXPECT_EQ(RingSample(position, 0), 0x2000);
  EXPECT_EQ(RingSample(position + 63 * 24, 1), 0x2000 + 127);
  EXPECT_EQ(stream->GetPosition(), static_cast<LONG>(transport.AdvancePosition(position, 64)));
  EXPECT_EQ(input[0], Sample(0, 48));

  // No output for the next period: its place is skipped and reported.
  stream->ClearOutputReady();
  stream->SetInputBuffers(in, 0);
  Batch(48);
  EXPECT_EQ(owner.Periods(), 2);
  EXPECT_EQ(owner.Statuses(), std::vector<ULONG>{EngineClient::StatusLate});
  EXPECT_EQ(stream->GetPosition(), static_cast<LONG>(transport.AdvancePosition(position, 128)));
  engine->DestroyDirectStream(stream);
}

TEST_F(StreamEngineTest, ANewRecordUnformatsEveryRunningStreamAndTellsItsOwner) {
  RecordingOwner captureOwner, directOwner, renderOwner, idleOwner;
  AudioStream *capture = FormattedCapture(captureOwner, 64);
  AudioStream *direct = FormattedDirect(directOwner, 64);
  RenderStream *render = FormattedRender(renderOwner, 64);
  AudioStream *idle = FormattedCapture(idleOwner, 64);
  std::vector<LONG> frames(64 * 2);
  void *in[] = {frames.data()};
  const void *out[] = {frames.data()};
  capture->SetInputBuffers(in, 0);
  direct->SetInputBuffers(in, 0);
  render->SetBuffers(out, 0);
  engine->SetStreamRunning(capture, true);
  engine->SetStreamRunning(direct, true);
  engine->StartRenderStream(render);
  Batch(48);
  ASSERT_GE(direct->GetPosition(), 0);
  ASSERT_GE(render->GetPosition(), 0);

  CapabilitiesRecord next;
  FillDefaultCapabilities(1, &next);
  ASSERT_EQ(transport.SetCapabilities(next), 0);
  for (RecordingOwner *owner : {&captureOwner, &directOwner, &renderOwner})
    EXPECT_EQ(owner->Formats(), std::vector<ULONG>{1});
  EXPECT_TRUE(idleOwner.Formats().empty());
  EXPECT_EQ(direct->GetPosition(), -1);
  EXPECT_EQ(render->GetPosition(), -1);
  EXPECT_EQ(render->GetCountdown(), 0);
  CapabilitiesRecord engineRecord;
  engine->GetCapabilities(&engineRecord);
  EXPECT_EQ(engineRecord.configurationId, 1u);
  // Formatting a running stream is refused.
  EXPECT_EQ(capture->SetFormat(next, 64, map2, 1, 0, 2), E_FAIL);
  EXPECT_EQ(direct->SetFormatChecked(next, 64, map2, 1, map2, 1, 0, 2, 0, 2), E_FAIL);
  EXPECT_EQ(render->SetFormat(next, 64, map2, 1, 0, 2), E_FAIL);
  engine->DestroyCaptureStream(capture);
  engine->DestroyDirectStream(direct);
  engine->DestroyRenderStream(render);
  engine->DestroyCaptureStream(idle);
}

// A period pending across a device restart is written at the restarted
// device's position, not at the place the stream had in the old ring, where
// the periods after it would be mixed in over it.
TEST_F(StreamEngineTest, APeriodPendingAcrossARestartIsWrittenAtTheRestartedDevicesPosition) {
  RecordingOwner owner;
  RenderStream *stream = RampRenderPastItsFirstPeriod(owner, 256);
  LONG old = stream->GetPosition();
  stream->SetBuffers(rampBuffers, 0);
  ASSERT_EQ(engine->StartRenderStream(stream), E_PENDING);
  // The core restarts streaming as after an underrun: the ring cleared, the
  // counters reset; the first batch after it carries the restart status.
  transport.ClearPlayback();
  transport.ResetTransferState();
  Batch(48, CoreTransport::StatusRestarted);
  EXPECT_EQ(owner.Periods(), 1);
  EXPECT_TRUE(stream->IsPending());
  EXPECT_EQ(stream->GetPosition(), -1);
  LONG fresh = NextPosition(48);
  ASSERT_NE(fresh, old);
  Batch(48);
  EXPECT_EQ(owner.Periods(), 2);
  ExpectRampOnceAt(fresh);
  EXPECT_EQ(stream->GetPosition(), static_cast<LONG>(transport.AdvancePosition(fresh, 256)));
  engine->DestroyRenderStream(stream);
}

TEST_F(StreamEngineTest, ChannelRangesMapOntoSpansOfWireChannels) {
  const LONG offsets[] = {0, 10, 20};
  const ULONG sizes[] = {2, 4, 2};
  ChannelTable table{};
  table.channelCount = 8;
  table.channelGroupCount = 3;
  table.groupDeviceOffsets = offsets;
  table.groupSizes = sizes;
  struct Case {
    ULONG first, count;
    HRESULT result;
    std::vector<std::pair<ULONG, ULONG>> spans;
  };
  const Case cases[] = {
      {1, 4, S_OK, {{1, 1}, {10, 3}}},
      {0, 2, S_OK, {{0, 2}}},
      {5, 3, S_OK, {{13, 1}, {20, 2}}},
      {8, 1, E_INVALIDARG, {}},
  };
  for (const Case &c : cases) {
    ChannelSpan spans[EngineStream::MaximumSpans];
    ULONG count = 99;
    EXPECT_EQ(FindChannelSpans(table, c.first, c.count, spans, EngineStream::MaximumSpans, &count), c.result);
    std::vector<std::pair<ULONG, ULONG>> found;
    for (ULONG i = 0; i < count; ++i) found.emplace_back(spans[i].firstWireChannel, spans[i].channelCount);
    EXPECT_EQ(found, c.spans) << c.first;
  }

  // Nine one-channel groups give more spans than a stream holds.
  const LONG nineOffsets[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  const ULONG nineSizes[] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  CapabilitiesRecord nine = record;
  nine.input = {9, nullptr, nullptr, 9, nineOffsets, nineSizes, 0, nullptr, nullptr, nullptr, nullptr};
  RecordingOwner owner;
  AudioStream *stream = engine->CreateCaptureStream(&owner);
  EXPECT_EQ(stream->SetFormat(nine, 64, reference::PackedMap(9, 4), 1, 0, 9), E_FAIL);
  ChannelSpan spans[EngineStream::MaximumSpans];
  ULONG count = 99;
  EXPECT_EQ(FindChannelSpans(nine.input, 0, 9, spans, EngineStream::MaximumSpans, &count), E_FAIL);
  EXPECT_EQ(count, 0u);

  // A period beyond the record's maximum buffer size.
  EXPECT_EQ(stream->SetFormatChecked(record, 4097, map2, 1, map2, 1, 0, 2, 0, 2), E_FAIL);
  RenderStream *render = engine->CreateRenderStream(&owner);
  EXPECT_EQ(render->SetFormat(record, 4097, map2, 1, 0, 2), E_FAIL);
  EXPECT_EQ(render->SetFormat(record, 4096, map2, 1, 0, 2), S_OK);
  engine->DestroyRenderStream(render);
  engine->DestroyCaptureStream(stream);
}

TEST_F(StreamEngineTest, ARateChangeReachesTheListenerAndAStaleIdIsAnsweredWithTheAppliedOne) {
  ULONG id = 0;
  EXPECT_EQ(engine->SetSampleRate(&id, Rate96k), 96000u);
  EXPECT_EQ(listener.Rates(), (std::vector<std::pair<ULONG, ULONG>>{{0, 96000}}));
  EXPECT_EQ(core.rateRequests.back(), std::make_pair(ULONG{0}, Rate96k));
  id = 5;
  EXPECT_EQ(engine->SetSampleRate(&id, Rate48k), 96000u);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(listener.Rates().size(), 1u);
}

}  // namespace
