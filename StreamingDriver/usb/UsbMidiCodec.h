// One MIDI OUT port's codec: it cuts the byte streams the MIDI render streams
// write into messages (running status, system exclusive, real-time bytes at
// any point), keeps them in due order, and from the device core's 1 ms MIDI
// timer emits them as USB-MIDI event packets. System-exclusive data is not
// copied: chunks point into the writing stream's buffers, each handed back
// once no message needs it any more.
#pragma once

#include <winerror.h>

#include <wdm.h>

// The MIDI output stream as the codec sees it (the port manager's streams
// derive from it).
class MidiOutSource {
 public:
  // The codec has finished with a buffer this source wrote.
  virtual void ReturnBuffer(const UCHAR *buffer) = 0;

  UCHAR runningStatus = 0;
  struct MidiOutMessage *pending = nullptr;

 protected:
  ~MidiOutSource() = default;
};

// Told whenever a queued message becomes the earliest one of its list.
class MidiOutNotify {
 public:
  virtual void OnEarliestChanged() = 0;

 protected:
  ~MidiOutNotify() = default;
};

struct SysExChunk {
  const UCHAR *buffer;
  ULONG start;
  ULONG readPosition;
  ULONG size;
  SysExChunk *next;
  bool complete;
};

struct MidiOutMessage {
  LONGLONG time;
  UCHAR state;
  UCHAR status;
  UCHAR data1;
  UCHAR data2;
  SysExChunk *chunks;
  MidiOutSource *source;
  MidiOutMessage *next;
  MidiOutMessage *previous;
  bool linked;
  // System exclusive ended by a status byte: what it holds is sent, the
  // last packet ending it without 0xF7.
  bool cut;
};

class UsbMidiCodec {
 public:
  static constexpr UCHAR Empty = 0xFF;
  static constexpr LONGLONG Never = 0x7FFFFFFFFFFFFFFF;

  void Init();
  void Destroy();
  void SetNotify(MidiOutNotify *notify) { notify_ = notify; }
  // 1 when a system-exclusive message was queued or left pending, else 0;
  // E_INVALIDARG for a null source (or bytes); E_OUTOFMEMORY when a message or chunk
  // cannot be allocated (the rest of the write is dropped, what was queued
  // before stays).
  HRESULT ParseBytes(LONGLONG time, const UCHAR *bytes, ULONG count, MidiOutSource *source);
  HRESULT EmitPackets(LONGLONG now, UCHAR packet[4], LONGLONG *wait);
  HRESULT RemoveIncomplete(MidiOutSource *source);
  // The source goes away: its messages that still read from its buffers
  // (system exclusive) or wait for its bytes are dropped (buffers handed
  // back), its complete short messages stay queued without it.
  void RemoveSource(MidiOutSource *source);
  LONGLONG NextDueTime() const { return nextDue_; }
  // Whether a message is queued that EmitPackets will send: a real-time
  // one, or one complete or reading system-exclusive data.
  bool HoldsOutput();

 private:
  struct List {
    MidiOutMessage *first;
    MidiOutMessage *last;
    KSPIN_LOCK lock;
  };

  MidiOutMessage *NewMessage(LONGLONG time, MidiOutSource *source);
  void FreeMessage(MidiOutMessage *m, bool returnBuffers);
  int ParseMessage(MidiOutMessage *m, const UCHAR *bytes, ULONG count, ULONG &p, UCHAR &runningStatus);
  int ParseSysEx(MidiOutMessage *m, const UCHAR *bytes, ULONG count, ULONG &p);
  bool AddChunk(MidiOutMessage *m, const UCHAR *buffer, ULONG start, ULONG size);
  HRESULT Queue(MidiOutMessage *m);
  void Unlink(List &list, MidiOutMessage *m);
  MidiOutMessage *FirstReady(MidiOutMessage *from) const;
  bool BuildPacket(MidiOutMessage *m, UCHAR packet[4]);
  bool CanFill(const MidiOutMessage *m) const;
  ULONG ReadBytes(MidiOutMessage *m, UCHAR *destination, ULONG n, bool partial);
  void ReleaseChunkBuffer(MidiOutMessage *m, SysExChunk *chunk);
  bool BufferInUse(const UCHAR *buffer) const;

  List messages_;
  List realTime_;
  MidiOutNotify *notify_;
  MidiOutMessage *current_;
  LONGLONG nextDue_;
  KSPIN_LOCK parseLock_;
};
