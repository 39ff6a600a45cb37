// The MIDI IN queue of a MIDI capture stream: a ring of 256 time-stamped
// events (255 held at most), short messages inline, system-exclusive data in
// a SysExQueue per event. Continuation bytes of system-exclusive data join
// the event last written only while that event is still an open
// system-exclusive message; otherwise they are dropped, so they never attach
// to an unrelated or already consumed event.
#pragma once

#include "MidiByteQueue.h"

class MidiEventQueue {
 public:
  static constexpr ULONG Capacity = 256;

  void Init();
  // Empties the queue and destroys every event's SysExQueue.
  void Clear();
  // S_OK (also when a full queue drops the event); E_INVALIDARG for no
  // bytes; E_OUTOFMEMORY when the system-exclusive data cannot be stored.
  HRESULT Push(ULONGLONG time, const UCHAR *bytes, ULONG count, bool shortMessage);
  // Bytes copied; E_FAIL when empty; E_INVALIDARG when a short event does
  // not fit (it stays queued).
  LONG Pop(ULONGLONG *time, UCHAR *buffer, ULONG size, bool *shortMessage);
  bool IsEmpty();
  // The oldest event can be read whole: a short message, or system-exclusive
  // data whose 0xF7 has arrived.
  bool OldestIsComplete();

 private:
  struct Entry {
    ULONGLONG time;
    UCHAR length;
    UCHAR bytes[3];
    SysExQueue *sysEx;
    ULONG reserved;
  };
  static constexpr ULONG NoOpenSysEx = Capacity;
  static void ClearEntry(Entry &entry);

  Entry entries_[Capacity];
  ULONG readIndex_;
  ULONG writeIndex_;
  // The system-exclusive event still waiting for its 0xF7, or NoOpenSysEx.
  ULONG openSysEx_;
  KSPIN_LOCK lock_;
};
