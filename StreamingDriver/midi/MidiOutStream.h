// The engine's stream of one MIDI-out pin: the bytes the pin set last, with
// their time stamp, wait here until the engine passes them to the port's
// codec. The codec hands each buffer back through the stream to the pin.
#pragma once

#include "MidiStreamClient.h"
#include "UsbMidiCodec.h"

class MidiOutStream final : public MidiStreamNode, public MidiOutSource {
 public:
  // Null when out of memory.
  static MidiOutStream *Create(MidiStreamClient *owner, ULONG port, LONG configurationId);
  static void Destroy(MidiOutStream *stream);

  void SetData(ULONGLONG time, const UCHAR *buffer, ULONG length);
  void ReturnBuffer(const UCHAR *buffer) override;

  ULONGLONG pendingTime;
  const UCHAR *pendingBuffer;
  ULONG pendingLength;
  MidiOutStream *next;

 private:
  MidiOutStream() = default;
};
