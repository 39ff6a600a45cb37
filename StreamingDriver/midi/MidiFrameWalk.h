// The events of one frame a MIDI-out pin's client wrote, walked within the
// frame: KSMUSICFORMAT entries (an 8-byte header, ByteCount bytes, then
// padding to a multiple of 4) or DMUS_EVENTHEADER events (20 bytes, cbEvent
// bytes, the whole padded to a multiple of 8). The frame comes from any
// application: each header and its bytes must lie within the used bytes,
// and the first that does not ends the walk; the events before it stand.
#pragma once

#include <wdm.h>

class MidiFrameWalk {
 public:
  enum Format : UCHAR { Music = 0, DirectMusic = 1 };

  struct Event {
    const UCHAR *bytes;
    ULONG length;
    // 100 ns after the frame's time: the sum of the time deltas so far
    // (Music), or the event's own delta (DirectMusic; a negative one is 0).
    ULONGLONG delay;
  };

  // `used` bytes at `data` (the caller bounds them by the frame's extent).
  // A walk resumes at `offset` with the Music deltas summed to `delay`.
  MidiFrameWalk(Format format, const UCHAR *data, ULONG used, ULONG offset = 0, ULONGLONG delay = 0)
      : format_(format), data_(data), used_(used), offset_(offset), delay_(delay) {}

  // The next event; false at the end of the data or at the first event that
  // does not fit in it.
  bool Next(Event *event);
  // Where the next event starts, and the Music deltas summed before it:
  // what a walk that stopped before that event resumes with.
  ULONG Offset() const { return offset_; }
  ULONGLONG Delay() const { return delay_; }

 private:
  Format format_;
  const UCHAR *data_;
  ULONG used_;
  ULONG offset_;
  ULONGLONG delay_;
};
