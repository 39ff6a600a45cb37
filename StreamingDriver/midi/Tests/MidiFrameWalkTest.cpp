// The bounded walk of a MIDI-out frame, over frames in memory of exactly
// their used size (so that AddressSanitizer sees any read past them), and
// which MIDI factories a port record asks for.
#include <MidiFilterFactory.h>
#include <MidiFrameWalk.h>
#include <dmusbuff.h>
#include <gtest/gtest.h>
#include <ks.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<UCHAR>;

// Copies the raw bytes of a header struct or an event body onto the end of the frame, so both
// formats are built from the same layout that the walk reads.
void Append(Bytes &frame, const void *data, size_t size) {
  const auto *bytes = static_cast<const UCHAR *>(data);
  frame.insert(frame.end(), bytes, bytes + size);
}

// A KSMUSICFORMAT entry: the header, the bytes, padding to 4.
void Music(Bytes &frame, ULONG deltaMs, const Bytes &bytes, std::optional<ULONG> byteCount = {}) {
  // A given byteCount goes into the header in place of the real size while the real bytes are
  // still appended, so a test can make ByteCount claim more than the frame holds.
  KSMUSICFORMAT header{deltaMs, byteCount.value_or(static_cast<ULONG>(bytes.size()))};
  Append(frame, &header, sizeof header);
  Append(frame, bytes.data(), bytes.size());
  while (frame.size() % 4 != 0) frame.push_back(0);
}

// A DMUS_EVENTHEADER event: the header, the bytes, padding to 8.
void DirectMusic(Bytes &frame, LONGLONG delta, const Bytes &bytes, std::optional<ULONG> cbEvent = {}) {
  // Padding is counted from this event's own header: with the expectations below, a three-byte
  // note-on event takes 24 bytes and the six-byte system-exclusive event takes 32.
  size_t start = frame.size();
  // The fields are filled as cbEvent, a zero channel group, the delta and zero flags; cbEvent can
  // be overridden just like ByteCount above.
  DMUS_EVENTHEADER header{cbEvent.value_or(static_cast<ULONG>(bytes.size())), 0, delta, 0};
  Append(frame, &header, sizeof header);
  Append(frame, bytes.data(), bytes.size());
  while ((frame.size() - start) % 8 != 0) frame.push_back(0);
}

struct Walked {
  std::vector<Bytes> events;
  std::vector<ULONGLONG> delays;
};

// The walk over a copy of the first `used` bytes in memory of exactly that
// size.
Walked Walk(MidiFrameWalk::Format format, const Bytes &frame, size_t used) {
  // A zero-size frame still gets a one-byte allocation, but the walk is told 0 bytes, so any read
  // past `used` falls outside the allocated block.
  std::unique_ptr<UCHAR[]> exact(new UCHAR[used == 0 ? 1 : used]);
  std::memcpy(exact.get(), frame.data(), used);
  MidiFrameWalk walk(format, exact.get(), static_cast<ULONG>(used));
  Walked walked;
  MidiFrameWalk::Event event;
  while (walk.Next(&event)) {
    walked.events.emplace_back(event.bytes, event.bytes + event.length);
    walked.delays.push_back(event.delay);
  }
  return walked;
}

const Bytes kNoteOn{0x90, 0x40, 0x7F};
const Bytes kNoteOff{0x80, 0x40, 0x00};
const Bytes kSysEx{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};

TEST(MidiFrameWalkTest, MusicEventsWithTheirSummedDelays) {
  Bytes frame;
  Music(frame, 0, kNoteOn);
  Music(frame, 5, kSysEx);
  Music(frame, 2, kNoteOff);
  Walked walked = Walk(MidiFrameWalk::Music, frame, frame.size());
  EXPECT_EQ(walked.events, (std::vector<Bytes>{kNoteOn, kSysEx, kNoteOff}));
  // Music deltas add up and are scaled by 10,000 per millisecond: 0, 0+5 = 5 ms gives 50,000, and
  // 5+2 = 7 ms gives 70,000.
  EXPECT_EQ(walked.delays, (std::vector<ULONGLONG>{0, 50'000, 70'000}));
}

TEST(MidiFrameWalkTest, DirectMusicEventsWithTheirOwnDelays) {
  Bytes frame;
  DirectMusic(frame, 100, kNoteOn);
  DirectMusic(frame, -5, kSysEx);
  DirectMusic(frame, 30, kNoteOff);
  Walked walked = Walk(MidiFrameWalk::DirectMusic, frame, frame.size());
  EXPECT_EQ(walked.events, (std::vector<Bytes>{kNoteOn, kSysEx, kNoteOff}));
  // DirectMusic delays are not summed, and the -5 comes back as 0.
  EXPECT_EQ(walked.delays, (std::vector<ULONGLONG>{100, 0, 30}));
}

// A header or its bytes past the used data ends the walk there: the events
// before it stand, nothing past the data is read (AddressSanitizer).
TEST(MidiFrameWalkTest, AnEventPastTheDataEndsTheWalk) {
  struct Case {
    const char *what;
    MidiFrameWalk::Format format;
    Bytes frame;
    size_t used;
    size_t events;
  };
  std::vector<Case> cases;
  {
    Bytes frame;
    Music(frame, 0, kNoteOn);
    // The 8-byte KSMUSICFORMAT header is cut one byte short, so no event is produced.
    cases.push_back({"music: shorter than a header", MidiFrameWalk::Music, frame, 7, 0});
    cases.push_back({"music: empty", MidiFrameWalk::Music, frame, 0, 0});
  }
  {
    Bytes frame;
    DirectMusic(frame, 0, kNoteOn);
    // 19 bytes is one byte short of the 20-byte event header that the 24 + 20 cases below imply.
    cases.push_back({"DirectMusic: shorter than a header", MidiFrameWalk::DirectMusic, frame, 19, 0});
  }
  {
    Bytes frame;
    Music(frame, 0, kNoteOn);
    // A huge ByteCount must stop the walk after the first event without wrapping the end offset
    // past the frame.
    Music(frame, 0, kNoteOff, 0xFFFFFFFF);
    cases.push_back({"music: ByteCount 0xFFFFFFFF", MidiFrameWalk::Music, frame, frame.size(), 1});
  }
  {
    Bytes frame;
    DirectMusic(frame, 0, kNoteOn);
    DirectMusic(frame, 0, kNoteOff, 0xFFFFFFF0);
    cases.push_back({"DirectMusic: cbEvent past DataUsed", MidiFrameWalk::DirectMusic, frame, frame.size(), 1});
  }
  {
    Bytes frame;
    Music(frame, 0, kNoteOn);
    Music(frame, 0, kSysEx);
    // 12 is the note-on entry (8-byte header, 3 bytes and 1 pad byte), 8 is the second header, and
    // 3 covers only half of the system-exclusive bytes.
    cases.push_back({"music: DataUsed inside the bytes", MidiFrameWalk::Music, frame, 12 + 8 + 3, 1});
  }
  {
    Bytes frame;
    DirectMusic(frame, 0, kNoteOn);
    DirectMusic(frame, 0, kSysEx);
    cases.push_back({"DirectMusic: DataUsed inside the bytes", MidiFrameWalk::DirectMusic, frame, 24 + 20 + 5, 1});
    // With all six system-exclusive bytes inside DataUsed, the event stands even though its two
    // padding bytes are cut off.
    cases.push_back({"DirectMusic: DataUsed inside the padding", MidiFrameWalk::DirectMusic, frame, 24 + 20 + 6, 2});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Walked walked = Walk(c.format, c.frame, c.used);
    // This is an ASSERT rather than an EXPECT because the next check indexes events[0].
    ASSERT_EQ(walked.events.size(), c.events);
    if (c.events > 0) {
      EXPECT_EQ(walked.events[0], kNoteOn);
    }
  }
}

// A walk resumed where an earlier one stopped goes on with the next event
// and the delay summed before it.
TEST(MidiFrameWalkTest, ResumesWhereItStopped) {
  Bytes frame;
  Music(frame, 1, kNoteOn);
  Music(frame, 2, kNoteOff);
  MidiFrameWalk first(MidiFrameWalk::Music, frame.data(), static_cast<ULONG>(frame.size()));
  MidiFrameWalk::Event event;
  ASSERT_TRUE(first.Next(&event));
  // Offset and Delay carry the first walk's position and its running sum, so the second event's
  // delay is 1+2 = 3 ms, or 30,000.
  MidiFrameWalk second(MidiFrameWalk::Music, frame.data(), static_cast<ULONG>(frame.size()), first.Offset(),
                       first.Delay());
  ASSERT_TRUE(second.Next(&event));
  EXPECT_EQ(Bytes(event.bytes, event.bytes + event.length), kNoteOff);
  EXPECT_EQ(event.delay, 30'000u);
  EXPECT_FALSE(second.Next(&event));
}

class PlanRecorder : public MidiFilterFactory::Sink {
 public:
  void Want(const MidiFilterFactory::Plan &plan) override {
    // The name is copied into an owned string so each entry can still be compared after the call
    // returns.
    plans.push_back({plan.direction, plan.inputPort, plan.outputPort, std::u16string(plan.name)});
  }
  struct Entry {
    ULONG direction;
    LONG input;
    LONG output;
    std::u16string name;
    bool operator==(const Entry &) const = default;
  };
  std::vector<Entry> plans;
};

TEST(MidiFilterPlanTest, PortsOnOneCablePairIntoOneFactory) {
  const WCHAR *const names[] = {u"Tavra", u"External"};
  const WCHAR *const inNames[] = {u"In A", u"In B"};
  const ULONG sameCables[] = {0, 1};
  const ULONG cable0[] = {0};
  const ULONG cable1[] = {1};
  using Entry = PlanRecorder::Entry;
  constexpr ULONG In = MidiFilterDescriptorSet::Input;
  constexpr ULONG Out = MidiFilterDescriptorSet::Output;
  constexpr ULONG Both = MidiFilterDescriptorSet::Both;
  struct Case {
    const char *what;
    MidiPortRecord record;
    std::vector<Entry> factories;
  };
  // The record fields are the id, the input count, names and cables, then the output count, names
  // and cables. An input and an output on the same cable share one Both factory, -1 marks a side
  // without a port, and cable-split ports give one factory per direction, with the output listed
  // first.
  const Case cases[] = {
      {"the product: two cables both ways",
       {1, 2, names, sameCables, 2, names, sameCables},
       {{Both, 0, 0, u"Tavra"}, {Both, 1, 1, u"External"}}},
      {"input on cable 0, output on cable 1",
       {1, 1, inNames, cable0, 1, names + 1, cable1},
       {{Out, -1, 0, u"External"}, {In, 0, -1, u"In A"}}},
      {"no ports", {1, 0, nullptr, nullptr, 0, nullptr, nullptr}, {}},
      {"inputs only", {1, 2, inNames, sameCables, 0, nullptr, nullptr}, {{In, 0, -1, u"In A"}, {In, 1, -1, u"In B"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PlanRecorder recorder;
    MidiFilterFactory::PlanMidiFilters(c.record, recorder);
    EXPECT_EQ(recorder.plans, c.factories);
  }
}

}  // namespace
