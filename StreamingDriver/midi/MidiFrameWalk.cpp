/*
 * Steps through the events of one MIDI-out frame, checking each header and payload against the
 * used bytes before handing them out.
 */
#include "MidiFrameWalk.h"

#include <dmusbuff.h>

#include <cstring>

#include <ks.h>

namespace {

constexpr ULONGLONG HundredNsPerMs = 10'000;

}  // namespace

// Sizes are compared in 64 bits, so that no count wraps past the data.
bool MidiFrameWalk::Next(Event *event) {
  if (offset_ >= used_) return false;
  ULONGLONG left = used_ - offset_;
  const UCHAR *at = data_ + offset_;
  ULONGLONG header;
  ULONGLONG length;
  ULONGLONG step;
  if (format_ == Music) {
    header = sizeof(KSMUSICFORMAT);
    if (left < header) return false;
    KSMUSICFORMAT entry;
    std::memcpy(&entry, at, sizeof entry);
    length = entry.ByteCount;
    if (length > left - header) return false;
    delay_ += entry.TimeDeltaMs * HundredNsPerMs;
    event->delay = delay_;
    // A 3-byte message takes 8 + 3 = 11 bytes, padded to 12.
    step = (header + length + 3) & ~3ull;
  } else {
    header = sizeof(DMUS_EVENTHEADER);
    if (left < header) return false;
    DMUS_EVENTHEADER entry;
    std::memcpy(&entry, at, sizeof entry);
    length = entry.cbEvent;
    if (length > left - header) return false;
    event->delay = entry.rtDelta > 0 ? static_cast<ULONGLONG>(entry.rtDelta) : 0;
    // A 3-byte event takes 20 + 3 = 23 bytes, padded to 24.
    step = (header + length + 7) & ~7ull;
  }
  event->bytes = at + header;
  event->length = static_cast<ULONG>(length);
  // Padding may run past the data: the walk ends there.
  offset_ = step >= left ? used_ : offset_ + static_cast<ULONG>(step);
  return true;
}
