// The harness's MIDI: the notes it writes, and what it reads from a MIDI-in
// pin's frames, also frames whose counts lie about their bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "MusicFrames.h"

using namespace KsHarness;

namespace {

std::vector<uint8_t> Event(std::vector<uint8_t> bytes, uint32_t byteCount) {
  std::vector<uint8_t> event(8);
  std::memcpy(event.data() + 4, &byteCount, 4);
  event.insert(event.end(), bytes.begin(), bytes.end());
  return event;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto &part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The notes written in frames of two sizes read back as one unbroken run.
TEST(MusicFrames, WrittenNotesReadBackInOrder) {
  NoteSignal signal;
  MusicRecording recording;
  for (size_t capacity : {96u, 40u, 11u, 12u}) {
    std::vector<uint8_t> frame(capacity);
    const size_t used = signal.Fill(frame.data(), frame.size());
    EXPECT_EQ(used, capacity / 12 * 12);
    ReadMusicFrame(frame.data(), used, recording);
  }
  EXPECT_EQ(recording.events, 12u);
  EXPECT_EQ(recording.badFrames, 0u);
  NoteCheck check = ExamineNotes(recording);
  EXPECT_EQ(check.start, 0);
  EXPECT_EQ(check.messages, 12u);
  EXPECT_EQ(check.gaps, 0u);
  // The first event: time 0, 3 bytes, a note-on of note 0 at velocity 1.
  NoteSignal fresh;
  std::vector<uint8_t> frame(12);
  fresh.Fill(frame.data(), frame.size());
  EXPECT_EQ(frame, (std::vector<uint8_t>{0, 0, 0, 0, 3, 0, 0, 0, 0x90, 0, 1, 0}));
}

// What a MIDI-in pin writes (a note-on padded with zeros in a count of 12,
// other messages, system-exclusive data), and frames that lie: each lie
// ends the frame's walk without a read past its bytes.
TEST(MusicFrames, ReadsWithinTheFrameOnly) {
  struct Case {
    const char *what;
    std::vector<uint8_t> frame;
    uint64_t events, badFrames, notes, others;
  };
  const std::vector<uint8_t> noteOn = Event({0x90, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 12);
  const Case cases[] = {
      {"a padded note-on", noteOn, 1, 0, 1, 0},
      {"a program change, a clock and system-exclusive data",
       Event({0xC0, 7, 0xF8, 0xF0, 1, 2, 0xF7, 0}, 7), 1, 0, 0, 3},
      {"two events", Join({noteOn, noteOn}), 2, 0, 2, 0},
      {"shorter than a header", {1, 2, 3}, 0, 1, 0, 0},
      {"a byte count of 0xFFFFFFFF", Event({0x90, 1, 2, 0}, 0xFFFFFFFF), 0, 1, 0, 0},
      {"a count past the frame after a good event", Join({noteOn, Event({0x90, 1, 2, 0}, 9)}), 1, 1, 1, 0},
      {"a message cut by its count", Event({0x90, 1, 0, 0}, 2), 1, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Memory of exactly the frame's size, so a read past it is seen.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.frame.size()]);
    std::memcpy(exact.get(), c.frame.data(), c.frame.size());
    MusicRecording recording;
    ReadMusicFrame(exact.get(), c.frame.size(), recording);
    EXPECT_EQ(recording.events, c.events);
    EXPECT_EQ(recording.badFrames, c.badFrames);
    EXPECT_EQ(recording.notes.size() / 2, c.notes);
    EXPECT_EQ(recording.otherMessages, c.others);
  }
}

// The check finds where in the signal the notes start, and a lost note.
TEST(MusicFrames, TheNoteCheckFindsTheStartAndAGap) {
  NoteSignal signal;
  std::vector<uint8_t> frame(12 * 300);
  signal.Fill(frame.data(), frame.size());
  MusicRecording recording;
  // From note 200 on, without note 250.
  ReadMusicFrame(frame.data() + 12 * 200, 12 * 50, recording);
  ReadMusicFrame(frame.data() + 12 * 251, 12 * 49, recording);
  NoteCheck check = ExamineNotes(recording);
  EXPECT_EQ(check.start, 200);
  EXPECT_EQ(check.messages, 99u);
  EXPECT_EQ(check.gaps, 1u);
  EXPECT_EQ(ExamineNotes(MusicRecording{}).start, -1);
}

}  // namespace
