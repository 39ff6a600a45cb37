/*
 * Writes and reads frames of KSMUSICFORMAT events. NoteSignal::Fill packs note-on events numbered
 * by a counter kept across calls, and derives note and velocity from that number. ReadMusicFrame
 * splits a recorded frame into events and their MIDI messages, storing each note-on's note and
 * velocity in the MusicRecording. ExamineNotes then checks that those pairs follow one another in
 * number order.
 */
#include "MusicFrames.h"

#include <cstring>

namespace KsHarness {

namespace {

constexpr size_t kHeaderBytes = 8;  // KSMUSICFORMAT: TimeDeltaMs, ByteCount
constexpr uint8_t kNoteOn = 0x90;

// Message n has note n % 128 and velocity 1 + n % 127: n = 130 gives note 2, velocity 4.
uint8_t NoteOf(uint64_t n) { return static_cast<uint8_t>(n % 128); }
uint8_t VelocityOf(uint64_t n) { return static_cast<uint8_t>(1 + n % 127); }

// The length of a message by its status byte; 0: up to 0xF7.
size_t MessageBytes(uint8_t status) {
  if (status >= 0xF8) return 1;
  if (status == 0xF0) return 0;
  if (status >= 0xF0) return status == 0xF2 ? 3 : status == 0xF1 || status == 0xF3 ? 2 : 1;
  return (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 2 : 3;
}

void ReadMessages(const uint8_t *bytes, size_t count, MusicRecording &recording) {
  for (size_t at = 0; at < count;) {
    const uint8_t status = bytes[at];
    if (status < 0x80) {  // padding or a byte outside any message
      ++at;
      continue;
    }
    size_t length = MessageBytes(status);
    // A system-exclusive message runs through the first 0xF7, or to the event's end if there is
    // none: F0 01 F7 gives length 3.
    if (length == 0) {
      length = 1;
      while (at + length < count && bytes[at + length - 1] != 0xF7) ++length;
    }
    // A message cut off by the event's end is dropped, along with the rest of the event.
    if (at + length > count) return;
    if ((status & 0xF0) == kNoteOn) {
      recording.notes.push_back(bytes[at + 1]);
      recording.notes.push_back(bytes[at + 2]);
    } else {
      ++recording.otherMessages;
    }
    at += length;
  }
}

}  // namespace

size_t NoteSignal::Fill(uint8_t *frame, size_t capacity) {
  size_t used = 0;
  // Events are written while a whole one still fits; the leftover space is not counted in the
  // returned length.
  for (; capacity - used >= kEventBytes; used += kEventBytes, ++next_) {
    const uint32_t header[2] = {0, 3};  // time delta, byte count
    std::memcpy(frame + used, header, kHeaderBytes);
    const uint8_t message[4] = {kNoteOn, NoteOf(next_), VelocityOf(next_), 0};
    std::memcpy(frame + used + kHeaderBytes, message, sizeof message);
  }
  return used;
}

void ReadMusicFrame(const uint8_t *frame, size_t used, MusicRecording &recording) {
  size_t at = 0;
  while (used - at >= kHeaderBytes) {
    uint32_t byteCount = 0;
    std::memcpy(&byteCount, frame + at + 4, sizeof byteCount);
    // Events are padded to four bytes: a count of 3 advances 4, a count of 5 advances 8.
    const uint64_t padded = (uint64_t{byteCount} + 3) & ~uint64_t{3};
    if (byteCount > used - at - kHeaderBytes) {
      ++recording.badFrames;
      return;
    }
    ++recording.events;
    ReadMessages(frame + at + kHeaderBytes, byteCount, recording);
    // The step is clamped to what remains, so the last event may lack its padding: with used 11
    // and a count of 3, reading ends exactly at 11.
    at += kHeaderBytes + static_cast<size_t>(padded < used - at - kHeaderBytes ? padded : used - at - kHeaderBytes);
  }
  // Trailing bytes too few to hold a header mark the frame bad.
  if (at != used) ++recording.badFrames;
}

NoteCheck ExamineNotes(const MusicRecording &recording) {
  NoteCheck check;
  check.messages = recording.notes.size() / 2;
  for (uint64_t i = 0; i < check.messages; ++i) {
    const uint8_t note = recording.notes[2 * i], velocity = recording.notes[2 * i + 1];
    if (i == 0) {
      // The message number below 128 * 127 with this note and velocity.
      for (uint64_t n = note; n < 128 * 127; n += 128)
        if (VelocityOf(n) == velocity) check.start = static_cast<int64_t>(n);
      continue;
    }
    const uint8_t before = recording.notes[2 * i - 2], velocityBefore = recording.notes[2 * i - 1];
    // The next message's velocity wraps from 127 to 1, and its note from 127 to 0.
    const bool next = note == static_cast<uint8_t>((before + 1) % 128) &&
                      velocity == static_cast<uint8_t>(velocityBefore % 127 + 1);
    check.gaps += !next;
  }
  return check;
}

}  // namespace KsHarness
