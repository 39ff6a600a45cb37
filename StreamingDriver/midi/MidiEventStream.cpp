/*
 * Turns MIDI IN packets into time-stamped events for one input pin. USB-MIDI packets are split by
 * code: short messages are offered to the owner or queued, and system-exclusive pieces are queued
 * as such. Byte-stream packets go through a small parser that keeps running status, a partial
 * message and a 64-byte gather buffer for system-exclusive data. The gather buffer is pushed to
 * the event queue when it fills, when its message ends, before a real-time byte and at the end of
 * each packet. The pin drains the queue through Read.
 */
#include "MidiEventStream.h"

#include <new>

#include "PoolTags.h"
#include "UsbMidiPacket.h"

namespace {

constexpr UCHAR SysExStart = 0xF0;
constexpr UCHAR SysExEnd = 0xF7;

// Real-time bytes are 0xF8 to 0xFF.
bool IsRealTime(UCHAR byte) { return byte > SysExEnd; }

}  // namespace

ULONG MidiEventStream::PacketLength(UCHAR code) {
  constexpr UCHAR lengths[23] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1, 1, 2, 1, 2, 1, 2, 3};
  // Codes past the end of the table give 0, which OnInput treats as a packet to drop.
  return code < sizeof lengths ? lengths[code] : 0;
}

MidiEventStream *MidiEventStream::Create(MidiStreamClient *owner, ULONG port, LONG configurationId) {
  void *memory = ExAllocatePoolWithTag(NonPagedPool, sizeof(MidiEventStream), StreamingObjectTag);
  if (memory == nullptr) return nullptr;
  auto *stream = new (memory) MidiEventStream();
  stream->InitNode(owner, port, configurationId);
  stream->next = nullptr;
  stream->events_.Init();
  // Reset comes after Init because clearing the queue takes the queue's lock.
  stream->Reset();
  return stream;
}

void MidiEventStream::Destroy(MidiEventStream *stream) {
  // Clearing destroys every SysExQueue the events own before the stream's memory is freed.
  stream->events_.Clear();
  stream->marker = 0;
  stream->~MidiEventStream();
  ExFreePoolWithTag(stream, StreamingObjectTag);
}

void MidiEventStream::Reset() {
  events_.Clear();
  messageLength_ = expectedLength_ = gatheredLength_ = 0;
  runningStatus_ = 0;
  state_ = Idle;
}

void MidiEventStream::OnInput(ULONGLONG time, const UCHAR packet[4]) {
  UCHAR code = packet[0];
  ULONG length = PacketLength(code);
  if (length == 0) return;
  const UCHAR *bytes = packet + 1;
  if (code >= FirstByteStreamCode) {
    for (ULONG i = 0; i < length; ++i) ParseByte(time, bytes[i]);
    // The system-exclusive message goes on in the next packet.
    FlushGathered(time);
    return;
  }
  // A piece starting with 0xF0 opens a new queued event; any other piece joins the open
  // system-exclusive event or is dropped.
  bool sysExData = code == 4 || code == 6 || code == 7 || (code == 5 && bytes[0] == SysExEnd);
  if (sysExData)
    QueueSysEx(time, bytes, length);
  else
    DeliverMessage(time, bytes, length, IsRealTime(bytes[0]));
}

void MidiEventStream::DeliverMessage(ULONGLONG time, const UCHAR *bytes, ULONG length, bool realTime) {
  // A non-real-time message is offered only when nothing is queued, so it never overtakes older
  // events. A return of 0 means the owner took the message.
  if ((realTime || events_.IsEmpty()) && owner->DeliverEvent(this, time, bytes, length, true) == 0) return;
  events_.Push(time, bytes, length, true);
}

void MidiEventStream::QueueSysEx(ULONGLONG time, const UCHAR *bytes, ULONG length) {
  events_.Push(time, bytes, length, false);
}

void MidiEventStream::FlushGathered(ULONGLONG time) {
  if (gatheredLength_ == 0) return;
  QueueSysEx(time, gathered_, gatheredLength_);
  gatheredLength_ = 0;
}

void MidiEventStream::GatherSysEx(ULONGLONG time, UCHAR byte) {
  // A full buffer is pushed before the byte is added, so gathered_ never overflows.
  if (gatheredLength_ == GatherSize) FlushGathered(time);
  gathered_[gatheredLength_++] = byte;
}

void MidiEventStream::ParseByte(ULONGLONG time, UCHAR byte) {
  if (IsRealTime(byte)) {
    // Gathered bytes go first so they are queued ahead of the real-time byte; a real-time short
    // push does not close the open system-exclusive event.
    FlushGathered(time);
    DeliverMessage(time, &byte, 1, true);
    return;
  }
  if (state_ == InSysEx) {
    if (byte < 0x80 || byte == SysExEnd) {
      GatherSysEx(time, byte);
      if (byte == SysExEnd) {
        FlushGathered(time);
        state_ = Idle;
      }
      return;
    }
    // Any other status byte ends the system-exclusive message: it is closed
    // with 0xF7, so a complete entry always ends with it, and the status byte
    // starts the next message.
    GatherSysEx(time, SysExEnd);
    FlushGathered(time);
    state_ = Idle;
  } else if (state_ == InMessage) {
    if (byte < 0x80) {
      message_[messageLength_++] = byte;
      // Example: with expectedLength_ 3, the status byte and two data bytes deliver the message
      // and return the parser to Idle.
      if (messageLength_ == expectedLength_) {
        state_ = Idle;
        DeliverMessage(time, message_, messageLength_, false);
      }
      return;
    }
    // A status byte inside a message drops the unfinished message.
    state_ = Idle;
  }
  if (byte >= 0x80) {
    StartStatus(time, byte);
    return;
  }
  // A data byte with no running status is dropped.
  if (runningStatus_ == 0) return;
  StartStatus(time, runningStatus_);
  // With the saved status restarted, the byte is parsed again as its first data byte.
  ParseByte(time, byte);
}

void MidiEventStream::StartStatus(ULONGLONG time, UCHAR status) {
  // Only statuses below 0xF0 are kept for running status; 0xF0 and above clear it.
  runningStatus_ = status < SysExStart ? status : 0;
  if (status == SysExStart) {
    state_ = InSysEx;
    // The 0xF0 is gathered as the first byte, so the first push of the message starts a new queued
    // event.
    GatherSysEx(time, status);
    return;
  }
  ULONG length = MidiMessageLength(status);
  // A one-byte status is a complete message at once.
  if (length == 1) {
    DeliverMessage(time, &status, 1, false);
    return;
  }
  // Undefined status bytes start nothing; their data bytes are dropped.
  if (length == 0) return;
  message_[0] = status;
  messageLength_ = 1;
  expectedLength_ = length;
  state_ = InMessage;
}

LONG MidiEventStream::Read(ULONGLONG *time, UCHAR *buffer, ULONG size, bool *isMessage) {
  bool shortMessage = true;
  LONG read = events_.Pop(time, buffer, size, &shortMessage);
  *isMessage = shortMessage;
  // An empty queue reads as 0 bytes at time 0. The E_INVALIDARG for a short event that does not
  // fit passes through unchanged.
  if (read == E_FAIL) {
    *time = 0;
    return 0;
  }
  return read;
}
