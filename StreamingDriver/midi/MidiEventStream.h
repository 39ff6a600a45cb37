// The engine's stream of one running MIDI-in pin: USB-MIDI packets (or raw
// bytes of the vendor layout) become time-stamped events. A complete message
// goes to the pin at once when nothing older waits; everything else waits in
// the event queue until the pin reads it.
#pragma once

#include "MidiEventQueue.h"
#include "MidiStreamClient.h"

class MidiEventStream : public MidiStreamNode {
 public:
  // USB-MIDI code indices 0 to 15; raw byte codes 16 to 22 (20 to 22 carry
  // 1 to 3 bytes of a plain byte stream).
  static constexpr UCHAR FirstByteStreamCode = 20;
  static ULONG PacketLength(UCHAR code);

  // Null when out of memory.
  static MidiEventStream *Create(MidiStreamClient *owner, ULONG port, LONG configurationId);
  static void Destroy(MidiEventStream *stream);

  // DISPATCH_LEVEL: one packet {code, up to 3 bytes}.
  void OnInput(ULONGLONG time, const UCHAR packet[4]);
  // The oldest event's bytes, or 0 with time 0 when there is none.
  LONG Read(ULONGLONG *time, UCHAR *buffer, ULONG size, bool *isMessage);
  bool HasCompleteEvent() { return events_.OldestIsComplete(); }
  void Reset();

  MidiEventStream *next;

 private:
  static constexpr ULONG GatherSize = 64;
  enum ParserState : UCHAR { Idle = 0, InMessage = 1, InSysEx = 2 };

  MidiEventStream() = default;
  void ParseByte(ULONGLONG time, UCHAR byte);
  void StartStatus(ULONGLONG time, UCHAR status);
  // A message: offered to the pin when nothing waits (or, for real-time
  // bytes, always), queued when not offered or not taken.
  void DeliverMessage(ULONGLONG time, const UCHAR *bytes, ULONG length, bool realTime);
  void QueueSysEx(ULONGLONG time, const UCHAR *bytes, ULONG length);
  void FlushGathered(ULONGLONG time);
  void GatherSysEx(ULONGLONG time, UCHAR byte);

  MidiEventQueue events_;
  UCHAR message_[3];
  ULONG messageLength_;
  ULONG expectedLength_;
  UCHAR runningStatus_;
  ParserState state_;
  UCHAR gathered_[GatherSize];
  ULONG gatheredLength_;
};
