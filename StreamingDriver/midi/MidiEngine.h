// The MIDI counterpart of the stream engine: the streams of the MIDI pins of
// one device, one event stream per running MIDI-in pin and one output stream
// per MIDI-out pin, fed by and feeding the device core's port manager.
//
// Input and the input poll run at DISPATCH_LEVEL; the pins are called under
// the list lock.
#pragma once

#include "MidiEventStream.h"
#include "MidiOutStream.h"
#include "MidiPortManager.h"
#include "PassiveTimer.h"

class MidiEngine : public MidiPortClient {
 public:
  static constexpr ULONG InputPollMs = 1;

  // Binds to the port manager and takes over the poll timer's callback.
  MidiEngine(MidiPortManager *ports, PassiveTimer *inputPoll);
  virtual ~MidiEngine();
  MidiEngine(const MidiEngine &) = delete;
  MidiEngine &operator=(const MidiEngine &) = delete;

  MidiEventStream *CreateInStream(MidiStreamClient *owner, ULONG port);
  MidiOutStream *CreateOutStream(MidiStreamClient *owner, ULONG port);
  void DestroyInStream(MidiEventStream *stream);
  void DestroyOutStream(MidiOutStream *stream);
  // 1 when the running state is unchanged, else 0.
  LONG SetInStreamRunning(MidiEventStream *stream, bool on);
  // Starts the stream when needed; the port manager's SendOutput result.
  HRESULT SendOutput(MidiOutStream *stream);
  // 1 when the stream was not running, else 0.
  LONG StopOutStream(MidiOutStream *stream);
  void GetPortConfig(MidiPortRecord *record);

  void OnFormatChanged(const MidiPortRecord &record) override;
  LONG OnMidiInput(LONG configurationId, ULONGLONG time, ULONG port, const UCHAR packet[4]) override;
  bool HasPendingOutput() override;

  // The input poll: pins whose oldest queued event is complete hear of it.
  void PollInStreams();

 private:
  static void OnPoll(PVOID context);
  void StreamStarted(bool input);
  void StreamStopped(bool input);
  LONG ConfigurationId();

  MidiPortRecord config_;
  MidiPortManager *ports_;
  MidiEventStream *inStreams_;
  MidiOutStream *outStreams_;
  LONG runningOutputs_;
  LONG runningInputs_;
  PassiveTimer *inputPoll_;
  KSPIN_LOCK listLock_;
  KSPIN_LOCK countLock_;
  KSPIN_LOCK configLock_;
};
