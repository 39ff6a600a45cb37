// What a MIDI engine stream calls on its owner, the MIDI pin. Owners are
// called at DISPATCH_LEVEL under the engine's list lock and must not block.
#pragma once

#include <wdm.h>

struct MidiStreamNode;

class MidiStreamClient {
 public:
  // 0 when the pin took the event; non-zero when the stream must queue it.
  virtual LONG DeliverEvent(MidiStreamNode *stream, ULONGLONG time, const UCHAR *bytes, ULONG length,
                            bool isMessage) = 0;
  // The oldest queued event can now be read whole.
  virtual void OnDataAvailable(MidiStreamNode *stream) = 0;
  virtual ~MidiStreamClient() = default;
  // The stream's configuration id is no longer the port configuration in
  // force: the pin re-formats.
  virtual void OnFormatChange(MidiStreamNode *stream) = 0;
  // The codec has sent everything of an output buffer the pin handed over.
  virtual void OnBufferReturned(MidiStreamNode *stream, const UCHAR *buffer) = 0;
};

// The header both kinds of MIDI stream share.
struct MidiStreamNode {
  static constexpr ULONG LiveMarker = 0xABCD1234;

  LONG configurationId;
  ULONG port;
  bool running;
  ULONG marker;
  KSPIN_LOCK nodeLock;
  MidiStreamClient *owner;

  void InitNode(MidiStreamClient *client, ULONG portIndex, LONG id);
  // Sets the running flag under the node lock; true when it changed. The
  // flag is read without the lock (atomic loads and stores).
  bool SetRunning(bool on);
  bool IsRunning();
};
