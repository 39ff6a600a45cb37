// The harness's MIDI: frames of the music format (KSMUSICFORMAT events: a
// time delta in ms, a byte count, the MIDI bytes, padding to 4 bytes), the
// note signal it plays and the check of what it recorded.
//
// The signal: message n is a note-on on channel 1, note n % 128, velocity
// 1 + n % 127 (three bytes, so every message stands alone). Frames are
// filled with as many whole events as fit (12 bytes each), time delta 0.
//
// A recorded frame's events are read within its used bytes only: the walk
// ends at the first header or byte count that does not fit (the frame
// comes from a driver, so it is outside input). An event's bytes are a MIDI
// stream; note-ons are collected, other complete messages counted, and
// bytes outside any message (a driver's zero padding) skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KsHarness {

class NoteSignal {
 public:
  // Writes the next events into frame (capacity bytes); the bytes used.
  size_t Fill(uint8_t *frame, size_t capacity);

  static constexpr size_t kEventBytes = 12;  // header 8, message 3, padding 1

 private:
  uint64_t next_ = 0;
};

struct MusicRecording {
  uint64_t events = 0;        // KSMUSICFORMAT events read
  uint64_t badFrames = 0;     // frames whose walk ended at a header or count that did not fit
  std::vector<uint8_t> notes;  // note and velocity of each note-on, in order
  uint64_t otherMessages = 0;
};

// Adds the events of one frame's `used` bytes.
void ReadMusicFrame(const uint8_t *frame, size_t used, MusicRecording &recording);

struct NoteCheck {
  int64_t start = -1;     // the signal's message number of the first note-on, -1: none
  uint64_t messages = 0;  // note-ons
  uint64_t gaps = 0;      // note-ons that are not the one after the one before
};
NoteCheck ExamineNotes(const MusicRecording &recording);

}  // namespace KsHarness
