// The MIDI filters and pins on a started simulated Tavra whose MIDI
// function echoes what it receives, driven as the Windows MIDI stack drives
// them (KsClient): the synth properties, the formats, a note-on and system-
// exclusive data out to the device and back in both formats, a real-time
// byte inside system-exclusive data, MIDI streaming following the pins, the
// frames STOP completes, and frames that lie about their events' sizes.
#include <DeviceContext.h>
#include <DeviceCore.h>
#include <KernelTime.h>
#include <KsClient.h>
#include <MidiFilterDescriptorSet.h>
#include <MidiPins.h>
#include <TavraDevice.h>
#include <dmusbuff.h>
#include <dmusprop.h>
#include <ksmedia.h>

#include <cstring>

#include "DriverFixture.h"

namespace {

using Bytes = std::vector<UCHAR>;
using Simulator::MidiPacket;

constexpr ULONG kMidiOutPin = 0;
constexpr ULONG kDirectMusicOutPin = 1;
constexpr ULONG kMidiInPin = 4;

const Bytes kNoteOn{0x90, 0x40, 0x7F};
const Bytes kSysEx{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};

Bytes Format(const GUID &subFormat) {
  KSDATAFORMAT format{};
  format.FormatSize = sizeof format;
  format.MajorFormat = KSDATAFORMAT_TYPE_MUSIC;
  format.SubFormat = subFormat;
  format.Specifier = KSDATAFORMAT_SPECIFIER_NONE;
  Bytes bytes(sizeof format);
  std::memcpy(bytes.data(), &format, sizeof format);
  return bytes;
}

void Append(Bytes &frame, const void *data, size_t size) {
  const auto *bytes = static_cast<const UCHAR *>(data);
  frame.insert(frame.end(), bytes, bytes + size);
}

// KSMUSICFORMAT entries, each padded to 4; `byteCount` overrides the last
// entry's count.
Bytes MusicFrame(const std::vector<Bytes> &events, ULONG lastByteCount = 0) {
  Bytes frame;
  for (size_t i = 0; i < events.size(); ++i) {
    KSMUSICFORMAT header{
        0, i + 1 == events.size() && lastByteCount != 0 ? lastByteCount : static_cast<ULONG>(events[i].size())};
    Append(frame, &header, sizeof header);
    Append(frame, events[i].data(), events[i].size());
    while (frame.size() % 4 != 0) frame.push_back(0);
  }
  return frame;
}

// The frame with its first event `ms` after the frame's time.
Bytes Delayed(Bytes frame, ULONG ms) {
  KSMUSICFORMAT header;
  std::memcpy(&header, frame.data(), sizeof header);
  header.TimeDeltaMs = ms;
  std::memcpy(frame.data(), &header, sizeof header);
  return frame;
}

Bytes DirectMusicFrame(const std::vector<Bytes> &events, ULONG lastCbEvent = 0) {
  Bytes frame;
  for (size_t i = 0; i < events.size(); ++i) {
    size_t start = frame.size();
    DMUS_EVENTHEADER header{
        i + 1 == events.size() && lastCbEvent != 0 ? lastCbEvent : static_cast<ULONG>(events[i].size()), 0, 0, 0};
    Append(frame, &header, sizeof header);
    Append(frame, events[i].data(), events[i].size());
    while ((frame.size() - start) % 8 != 0) frame.push_back(0);
  }
  return frame;
}

class MidiPinTest : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    DeviceContext::UseFilterSet(nullptr);
    ASSERT_EQ(PlugAndStart(), STATUS_SUCCESS);
    tavra->bus.WithFunction([&] { tavra->device.Midi().SetEcho(true); });
    process = &NewProcess();
  }

  // "Tavra" (cable 0) or "External" (cable 1).
  std::unique_ptr<KsClient::Filter> Open(const std::u16string &reference) {
    return KsClient::Filter::Open(*process, KsClient::FindInterface(KSCATEGORY_AUDIO, reference));
  }
  std::unique_ptr<KsClient::Pin> Pin(KsClient::Filter &filter, ULONG id, const GUID &subFormat,
                                     NTSTATUS *status = nullptr) {
    return KsClient::Pin::Create(filter, id, Format(subFormat), status);
  }
  std::vector<MidiPacket> Received(uint8_t cable) {
    std::vector<MidiPacket> packets;
    tavra->bus.WithFunction([&] { packets = tavra->device.Midi().Received(cable); });
    return packets;
  }
  // Waits until `done`, kernel time going by in 1 ms steps (or on the
  // real-time clock).
  template <typename Done>
  bool Until(Done done) {
    return machine::WaitUntil([&] {
      if (done()) return true;
      RunFor(Ms);
      return done();
    });
  }
  DeviceCore &Core() { return Context()->Model()->GetCore(); }
  bool MidiUp() { return Core().IsMidiRunning() && Core().GetUsbLayer().IsMidiInRunning(); }
  bool MidiDown() { return !Core().IsMidiRunning() && !Core().GetUsbLayer().IsMidiInRunning(); }
  // The frames a pin completed once `count` of them did.
  std::vector<KsClient::CompletedFrame> Completed(KsClient::Pin &pin, size_t count) {
    std::vector<KsClient::CompletedFrame> frames;
    EXPECT_TRUE(Until([&] {
      for (KsClient::CompletedFrame &frame : pin.Collect()) frames.push_back(std::move(frame));
      return frames.size() >= count;
    }));
    return frames;
  }
  // A MIDI-in pin of the filter running with `frames` read frames queued.
  std::unique_ptr<KsClient::Pin> RunningInput(KsClient::Filter &filter, const GUID &subFormat, size_t frames,
                                              ULONG bytes = 256) {
    auto pin = Pin(filter, kMidiInPin, subFormat);
    EXPECT_TRUE(pin);
    if (!pin) return pin;
    for (size_t i = 0; i < frames; ++i) pin->QueueRead(bytes);
    EXPECT_EQ(pin->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_TRUE(Until([&] { return MidiUp(); }));
    return pin;
  }

  // A filter with its MIDI-in pin running (`frames` reads of `bytes`
  // queued) and a running MIDI-out pin, both in `subFormat`.
  struct Loop {
    std::unique_ptr<KsClient::Filter> filter;
    std::unique_ptr<KsClient::Pin> in;
    std::unique_ptr<KsClient::Pin> out;
  };
  Loop Echoing(const std::u16string &reference, const GUID &subFormat, size_t frames, ULONG bytes = 256) {
    Loop loop;
    loop.filter = Open(reference);
    EXPECT_TRUE(loop.filter);
    if (!loop.filter) return loop;
    loop.in = RunningInput(*loop.filter, subFormat, frames, bytes);
    loop.out = Pin(*loop.filter, subFormat == KSDATAFORMAT_SUBTYPE_MIDI ? kMidiOutPin : kDirectMusicOutPin, subFormat);
    EXPECT_TRUE(loop.in && loop.out);
    if (loop.out) {
      EXPECT_EQ(loop.out->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    }
    return loop;
  }

  Kernel::FakeProcess *process = nullptr;
};

// The filter set gives two filters of both directions, one per cable, each
// with the five pins, and the synth properties answer as the MIDI stack
// expects.
TEST_F(MidiPinTest, TwoFiltersAnswerTheSynthProperties) {
  for (const char16_t *name : {u"TAVRA", u"EXTERNAL"}) {
    SCOPED_TRACE(std::string(name, name + 5));
    auto filter = Open(name);
    ASSERT_TRUE(filter);
    for (const GUID &category : {KSCATEGORY_RENDER, KSCATEGORY_CAPTURE})
      EXPECT_FALSE(KsClient::FindInterface(category, name).empty());
  }
  auto filter = Open(u"EXTERNAL");
  ASSERT_TRUE(filter);
  struct CapsCase {
    ULONG pin;
    GUID guid;
    std::u16string description;
  };
  for (const CapsCase &c :
       {CapsCase{kMidiOutPin, {0xD3F0CE1C, 0xFFFC, 0x11D1, {0x81, 0xB0, 0, 0x60, 8, 0x33, 0x16, 0xC1}}, u"MIDI Out"},
        CapsCase{kMidiInPin, {0xD3F0CE1D, 0xFFFC, 0x11D1, {0x81, 0xB0, 0, 0x60, 8, 0x33, 0x16, 0xC1}}, u"MIDI In "}}) {
    SYNTHCAPS caps{};
    ULONG pinWords[2] = {c.pin, 0};
    ULONG_PTR returned = 0;
    ASSERT_EQ(filter->Property(KSPROPSETID_Synth, KSPROPERTY_SYNTH_CAPS, KSPROPERTY_TYPE_GET, pinWords, sizeof pinWords,
                               &caps, sizeof caps, &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(returned, sizeof caps);
    EXPECT_EQ(caps.Guid, c.guid);
    EXPECT_EQ(std::u16string(caps.Description), c.description);
    EXPECT_EQ(caps.Flags, 2u);
    EXPECT_EQ(caps.MaxChannelGroups, 1u);
    EXPECT_EQ(caps.MaxVoices, 0xFFFFFFFFu);
    EXPECT_EQ(caps.MaxAudioChannels, 0xFFFFFFFFu);
  }
  struct {
    ULONG nodeId = 0;
    ULONG reserved = 0;
    SYNTH_PORTPARAMS params{};
  } asked;
  asked.params.ValidParams = 0xFF;
  asked.params.ChannelGroups = 16;
  asked.params.SampleRate = 22050;
  SYNTH_PORTPARAMS answer{};
  EXPECT_EQ(filter->Property(KSPROPSETID_Synth, KSPROPERTY_SYNTH_PORTPARAMETERS, KSPROPERTY_TYPE_GET, &asked,
                             sizeof asked, &answer, sizeof answer),
            STATUS_MORE_ENTRIES);
  EXPECT_EQ(answer.ChannelGroups, 1u);
  EXPECT_EQ(answer.ValidParams, ULONG{SYNTH_PORTPARAMS_CHANNELGROUPS});
  EXPECT_EQ(answer.SampleRate, 22050u);
  asked.params.ChannelGroups = 1;
  EXPECT_EQ(filter->Property(KSPROPSETID_Synth, KSPROPERTY_SYNTH_PORTPARAMETERS, KSPROPERTY_TYPE_GET, &asked,
                             sizeof asked, &answer, sizeof answer),
            STATUS_SUCCESS);

  ULONG node[2] = {0, 0};
  ULONG groups = 0;
  EXPECT_EQ(filter->Property(KSPROPSETID_Synth, KSPROPERTY_SYNTH_CHANNELGROUPS, KSPROPERTY_TYPE_GET, node, sizeof node,
                             &groups, sizeof groups),
            STATUS_SUCCESS);
  EXPECT_EQ(groups, 1u);
  groups = 7;
  EXPECT_EQ(filter->Property(KSPROPSETID_Synth, KSPROPERTY_SYNTH_CHANNELGROUPS, KSPROPERTY_TYPE_SET, node, sizeof node,
                             &groups, sizeof groups),
            STATUS_SUCCESS);

  ULONGLONG before = QueryTime100ns();
  ULONGLONG latency = 0;
  EXPECT_EQ(filter->Property(KSPROPSETID_Synth, KSPROPERTY_SYNTH_LATENCYCLOCK, KSPROPERTY_TYPE_GET, node, sizeof node,
                             &latency, sizeof latency),
            STATUS_SUCCESS);
  ULONGLONG clock = 0;
  EXPECT_EQ(filter->Get(KSPROPSETID_SynthClock, KSPROPERTY_SYNTHCLOCK_MASTERCLOCK, &clock, sizeof clock),
            STATUS_SUCCESS);
  ULONGLONG after = QueryTime100ns();
  EXPECT_GE(latency, before + 40'000);
  EXPECT_LE(latency, after + 40'000);
  EXPECT_GE(clock, before);
  EXPECT_LE(clock, after);
  EXPECT_EQ(filter->Set(KSPROPSETID_SynthClock, KSPROPERTY_SYNTHCLOCK_MASTERCLOCK, &clock, sizeof clock),
            STATUS_SUCCESS);
}

// The intersection answers the caller's header; pins take the MIDI and
// DirectMusic formats only.
TEST_F(MidiPinTest, FormatsAreMusicOnly) {
  auto filter = Open(u"TAVRA");
  ASSERT_TRUE(filter);
  KSDATARANGE_MUSIC range{};
  range.DataRange.FormatSize = sizeof range;
  range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_MUSIC;
  range.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_MIDI;
  range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_NONE;
  range.Technology = KSMUSIC_TECHNOLOGY_PORT;
  Bytes format;
  ASSERT_EQ(filter->Intersect(kMidiOutPin, range.DataRange, &format), STATUS_SUCCESS);
  ASSERT_EQ(format.size(), sizeof(KSDATAFORMAT));
  EXPECT_EQ(format, Format(KSDATAFORMAT_SUBTYPE_MIDI));
  NTSTATUS status = STATUS_SUCCESS;
  EXPECT_FALSE(Pin(*filter, kMidiOutPin, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC, &status));
  EXPECT_EQ(status, STATUS_NO_MATCH);
  EXPECT_TRUE(Pin(*filter, kDirectMusicOutPin, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC));
  EXPECT_TRUE(Pin(*filter, kMidiInPin, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC));
}

// A note-on written to the "External" MIDI-out pin goes out on cable 1;
// its echo comes back through the "External" MIDI-in pin as a 20-byte
// frame of byte count 12, and system-exclusive data as one frame after its
// 0xF7.
TEST_F(MidiPinTest, MusicFormatNoteOnAndSysExRoundTrip) {
  Loop loop = Echoing(u"EXTERNAL", KSDATAFORMAT_SUBTYPE_MIDI, 4);
  ASSERT_TRUE(loop.in && loop.out);
  KsClient::Pin &in = *loop.in;
  KsClient::Pin &out = *loop.out;
  out.QueueWrite(MusicFrame({kNoteOn}));
  ASSERT_EQ(Completed(out, 1)[0].status, STATUS_SUCCESS);
  std::vector<KsClient::CompletedFrame> frames = Completed(in, 1);
  EXPECT_EQ(Received(1), (std::vector<MidiPacket>{{0x19, 0x90, 0x40, 0x7F}}));
  EXPECT_TRUE(Received(0).empty());
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].status, STATUS_SUCCESS);
  EXPECT_EQ(frames[0].dataUsed, 20u);
  EXPECT_EQ(frames[0].optionsFlags & KSSTREAM_HEADER_OPTIONSF_TIMEVALID, ULONG{KSSTREAM_HEADER_OPTIONSF_TIMEVALID});
  KSMUSICFORMAT header;
  std::memcpy(&header, frames[0].data.data(), sizeof header);
  EXPECT_EQ(header.ByteCount, 12u);
  EXPECT_EQ(Bytes(frames[0].data.begin() + 8, frames[0].data.end()),
            (Bytes{0x90, 0x40, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  out.QueueWrite(MusicFrame({kSysEx}));
  frames = Completed(in, 1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].dataUsed, 14u);
  std::memcpy(&header, frames[0].data.data(), sizeof header);
  EXPECT_EQ(header.ByteCount, 6u);
  EXPECT_EQ(Bytes(frames[0].data.begin() + 8, frames[0].data.end()), kSysEx);
}

TEST_F(MidiPinTest, DirectMusicFormatRoundTrip) {
  Loop loop = Echoing(u"TAVRA", KSDATAFORMAT_SUBTYPE_DIRECTMUSIC, 4, 64);
  ASSERT_TRUE(loop.in && loop.out);
  loop.out->QueueWrite(DirectMusicFrame({kNoteOn, kSysEx}));
  std::vector<KsClient::CompletedFrame> frames = Completed(*loop.in, 2);
  ASSERT_EQ(frames.size(), 2u);
  struct Want {
    Bytes bytes;
    ULONG flags;
    ULONG used;
  };
  const Want wants[] = {{kNoteOn, 0, 24}, {kSysEx, DMUS_EVENT_STRUCTURED, 32}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    DMUS_EVENTHEADER header;
    std::memcpy(&header, frames[i].data.data(), sizeof header);
    EXPECT_EQ(frames[i].dataUsed, wants[i].used);
    EXPECT_EQ(header.cbEvent, wants[i].bytes.size());
    EXPECT_EQ(header.dwFlags, wants[i].flags);
    EXPECT_EQ(Bytes(frames[i].data.begin() + 20, frames[i].data.begin() + 20 + header.cbEvent), wants[i].bytes);
    EXPECT_NE(frames[i].optionsFlags & KSSTREAM_HEADER_OPTIONSF_TIMEVALID, 0u);
  }
  EXPECT_EQ(Received(0).size(), 3u) << "a note-on and the system-exclusive data in two packets";
}

// A client may read several frames in one request (an array of stream
// headers): each frame still carries one event, the edge goes on from frame
// to frame of a request, and a request completes once all its frames are
// filled, in order, the next one taking the events after it.
TEST_F(MidiPinTest, ReadsOfSeveralFramesTakeOneEventAFrame) {
  auto filter = Open(u"EXTERNAL");
  ASSERT_TRUE(filter);
  auto in = Pin(*filter, kMidiInPin, KSDATAFORMAT_SUBTYPE_MIDI);
  auto out = Pin(*filter, kMidiOutPin, KSDATAFORMAT_SUBTYPE_MIDI);
  ASSERT_TRUE(in && out);
  in->QueueReads(4, 256);
  in->QueueReads(4, 64);
  ASSERT_EQ(in->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  ASSERT_TRUE(Until([&] { return MidiUp(); }));
  ASSERT_EQ(out->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  auto notes = [](UCHAR first, UCHAR count) {
    std::vector<Bytes> events;
    for (UCHAR i = first; i < first + count; ++i) events.push_back({0x90, static_cast<UCHAR>(0x30 + i), 0x7F});
    return events;
  };
  out->QueueWrite(MusicFrame(notes(0, 6)));
  std::vector<KsClient::CompletedFrame> frames = Completed(*in, 4);
  ASSERT_EQ(frames.size(), 4u);
  ASSERT_TRUE(Until([&] { return Received(1).size() >= 6; }));
  EXPECT_TRUE(in->Collect().empty()) << "two events for four frames: the second read waits";
  EXPECT_EQ(in->Queued(), 4u);
  out->QueueWrite(MusicFrame(notes(6, 2)));
  std::vector<KsClient::CompletedFrame> rest = Completed(*in, 4);
  frames.insert(frames.end(), rest.begin(), rest.end());
  ASSERT_EQ(frames.size(), 8u);
  for (UCHAR i = 0; i < 8; ++i) {
    SCOPED_TRACE(static_cast<int>(i));
    EXPECT_EQ(frames[i].status, STATUS_SUCCESS);
    EXPECT_EQ(frames[i].frameExtent, i < 4 ? 256u : 64u);
    EXPECT_EQ(frames[i].dataUsed, 20u);
    KSMUSICFORMAT header;
    std::memcpy(&header, frames[i].data.data(), sizeof header);
    EXPECT_EQ(header.ByteCount, 12u);
    EXPECT_EQ(Bytes(frames[i].data.begin() + 8, frames[i].data.begin() + 11), notes(i, 1)[0]);
    EXPECT_NE(frames[i].optionsFlags & KSSTREAM_HEADER_OPTIONSF_TIMEVALID, 0u);
  }
}

// A real-time byte inside system-exclusive data arrives first; the
// system-exclusive data reads back exactly.
TEST_F(MidiPinTest, RealTimeByteInsideSysExArrivesFirst) {
  Loop loop = Echoing(u"EXTERNAL", KSDATAFORMAT_SUBTYPE_MIDI, 4);
  ASSERT_TRUE(loop.in && loop.out);
  loop.out->QueueWrite(MusicFrame({{0xF0, 0x7E, 0x7F, 0xF8, 0x09, 0x01, 0xF7}}));
  std::vector<KsClient::CompletedFrame> frames = Completed(*loop.in, 2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].data[8], 0xF8);
  EXPECT_EQ(frames[0].dataUsed, 20u);
  EXPECT_EQ(Bytes(frames[1].data.begin() + 8, frames[1].data.end()), kSysEx);
}

// The frames an application writes may lie about their events' sizes: the
// events before the first that does not fit in the frame reach the device,
// and the frame completes.
TEST_F(MidiPinTest, AFrameLyingAboutItsSizesSendsTheEventsBefore) {
  auto filter = Open(u"EXTERNAL");
  ASSERT_TRUE(filter);
  auto music = Pin(*filter, kMidiOutPin, KSDATAFORMAT_SUBTYPE_MIDI);
  auto directMusic = Pin(*filter, kDirectMusicOutPin, KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
  ASSERT_TRUE(music && directMusic);
  ASSERT_EQ(music->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  ASSERT_EQ(directMusic->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  const Bytes noteOff{0x80, 0x40, 0x00};
  music->QueueWrite(MusicFrame({kNoteOn, noteOff}, 0xFFFFFFFF));
  Bytes cut = MusicFrame({kNoteOn, kSysEx});
  cut.resize(12 + 8 + 3);  // DataUsed ends inside the second event's bytes
  music->QueueWrite(cut);
  music->QueueWrite(Bytes(5, 0x90));  // shorter than a header
  directMusic->QueueWrite(DirectMusicFrame({kNoteOn, noteOff}, 0x7FFFFFF0));
  for (KsClient::Pin *pin : {music.get(), directMusic.get()}) {
    std::vector<KsClient::CompletedFrame> frames = Completed(*pin, pin == music.get() ? 3 : 1);
    for (const KsClient::CompletedFrame &frame : frames) EXPECT_EQ(frame.status, STATUS_SUCCESS);
  }
  EXPECT_TRUE(Until([&] { return Received(1).size() >= 3; }));
  EXPECT_EQ(Received(1), (std::vector<MidiPacket>(3, {0x19, 0x90, 0x40, 0x7F})));
}

// MIDI streaming starts when the first MIDI-in pin runs and ends after the
// last stream stopped; STOP completes the frames a MIDI-in pin holds, with
// STATUS_DEVICE_NOT_CONNECTED once the device is gone.
TEST_F(MidiPinTest, StreamingFollowsThePinsAndStopCompletesFrames) {
  // Nothing comes back here: an echo of the output's note, arriving late on
  // the real-time clock, would fill the read frame the removal must end.
  tavra->bus.WithFunction([&] { tavra->device.Midi().SetEcho(false); });
  auto filter = Open(u"TAVRA");
  ASSERT_TRUE(filter);
  auto out = Pin(*filter, kMidiOutPin, KSDATAFORMAT_SUBTYPE_MIDI);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  EXPECT_FALSE(Context()->IsMidiStreaming()) << "an output stream starts with its first bytes";
  EXPECT_FALSE(Core().IsMidiRunning());
  auto in = RunningInput(*filter, KSDATAFORMAT_SUBTYPE_MIDI, 2);
  ASSERT_TRUE(in);
  EXPECT_TRUE(Context()->IsMidiStreaming());
  ASSERT_EQ(in->SetState(KSSTATE_STOP), STATUS_SUCCESS);
  std::vector<KsClient::CompletedFrame> frames = Completed(*in, 2);
  for (const KsClient::CompletedFrame &frame : frames) {
    EXPECT_EQ(frame.status, STATUS_SUCCESS);
    EXPECT_EQ(frame.dataUsed, 0u);
  }
  EXPECT_FALSE(Context()->IsMidiStreaming());
  EXPECT_TRUE(Until([&] { return MidiDown(); })) << "the next tick finds no stream";

  out->QueueWrite(MusicFrame({kNoteOn}));
  EXPECT_TRUE(Until([&] { return Received(0).size() == 1; }));
  EXPECT_TRUE(Context()->IsMidiStreaming());
  ASSERT_EQ(out->SetState(KSSTATE_STOP), STATUS_SUCCESS);
  EXPECT_TRUE(Until([&] { return MidiDown(); }));

  ASSERT_EQ(in->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  in->QueueRead(256);
  ASSERT_EQ(Pnp(IRP_MN_SURPRISE_REMOVAL), STATUS_SUCCESS);
  ASSERT_EQ(in->SetState(KSSTATE_STOP), STATUS_SUCCESS);
  frames = Completed(*in, 1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].status, STATUS_DEVICE_NOT_CONNECTED);
}

// A player that stops right after its last frame completed loses no note:
// what its stream handed over before the stop (here still due, each frame
// delaying its note) goes out, while the device echoes each note and no
// MIDI-in pin runs to take the echo. MIDI streaming ends after the last.
TEST_F(MidiPinTest, AStopRightAfterTheLastFrameLetsTheAcceptedNotesGoOut) {
  auto filter = Open(u"TAVRA");
  ASSERT_TRUE(filter);
  auto out = Pin(*filter, kMidiOutPin, KSDATAFORMAT_SUBTYPE_MIDI);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  std::vector<MidiPacket> written;
  for (UCHAR i = 0; i < 8; ++i) {
    out->QueueWrite(Delayed(MusicFrame({{0x90, static_cast<UCHAR>(0x40 + i), 0x7F}}), 100 + 10 * i));
    written.push_back({0x09, 0x90, static_cast<uint8_t>(0x40 + i), 0x7F});
  }
  for (const KsClient::CompletedFrame &frame : Completed(*out, written.size()))
    EXPECT_EQ(frame.status, STATUS_SUCCESS);
  ASSERT_EQ(out->SetState(KSSTATE_STOP), STATUS_SUCCESS);
  EXPECT_TRUE(Until([&] { return Received(0).size() >= written.size(); }));
  EXPECT_EQ(Received(0), written);
  EXPECT_TRUE(Until([&] { return MidiDown(); }));
}

// Frames queued while the pin paused go out whole and in order once it
// runs, though each Process takes only a few of them and the pin's DPC
// the rest.
TEST_F(MidiPinTest, FramesQueuedBeforeRunGoOutInOrderAcrossProcessCalls) {
  tavra->bus.WithFunction([&] { tavra->device.Midi().SetEcho(false); });
  auto filter = Open(u"TAVRA");
  ASSERT_TRUE(filter);
  auto out = Pin(*filter, kMidiOutPin, KSDATAFORMAT_SUBTYPE_MIDI);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
  std::vector<MidiPacket> written;
  for (UCHAR i = 0; i < 3 * MidiOutPin::kFramesPerProcess + 1; ++i) {
    out->QueueWrite(MusicFrame({{0x90, static_cast<UCHAR>(0x20 + i), 0x7F}}));
    written.push_back({0x09, 0x90, static_cast<uint8_t>(0x20 + i), 0x7F});
  }
  ASSERT_EQ(out->SetState(KSSTATE_RUN), STATUS_SUCCESS);
  for (const KsClient::CompletedFrame &frame : Completed(*out, written.size()))
    EXPECT_EQ(frame.status, STATUS_SUCCESS);
  EXPECT_TRUE(Until([&] { return Received(0).size() >= written.size(); }));
  EXPECT_EQ(Received(0), written);
}

// Pins are refused while the device is not started.
TEST_F(MidiPinTest, NoPinWhileStopped) {
  auto filter = Open(u"TAVRA");
  ASSERT_TRUE(filter);
  ASSERT_EQ(Pnp(IRP_MN_QUERY_STOP_DEVICE), STATUS_SUCCESS);
  ASSERT_EQ(Pnp(IRP_MN_STOP_DEVICE), STATUS_SUCCESS);
  NTSTATUS status = STATUS_SUCCESS;
  EXPECT_FALSE(Pin(*filter, kMidiOutPin, KSDATAFORMAT_SUBTYPE_MIDI, &status));
  EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
}

}  // namespace
