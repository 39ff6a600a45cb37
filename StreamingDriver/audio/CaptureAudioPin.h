// The capture pin of an audio capture filter (data flow OUT): device frames
// into client frames through an engine AudioStream.
//
// Process clones each client frame at the leading edge and starts the
// stream with the first one. A client frame of at least the minimum period
// is the stream's input directly; smaller ones are served through the
// scratch buffer, which the stream fills one minimum period at a time and
// OnPeriod copies on across as many client frames as it takes, so the data
// continues across them. A completed frame carries the master clock's time
// with the time-valid and duration-valid flags (0x110), or time 0 without a
// clock. Capture pins do not initiate processing on frame arrival: while the
// stream runs, each of its periods asks KS to process the pin, which takes
// the frames queued meanwhile; while the pin runs and its stream does not
// (before the first frame, after a restart with no frame waiting), the 1 ms
// period timer asks, so the first frame queued is taken within a
// millisecond.
//
// On RUN the pin moves an idle device to its sample rate, as the render pin
// does; without that it recorded the device's own rate under its format's,
// and kept a render pin at its own rate from being created.
//
// A device restart (status 0x100) asks for processing at once; Process
// stops the stream, and the next frame starts it again.
#pragma once

#include "AudioPins.h"

class AudioStream;
class PassiveTimer;

class CaptureAudioPin final : public AudioPin {
 public:
  // The period timer's period: the engine's shortest period at the lowest
  // rate lasts more than a millisecond, so one tick never misses a period.
  static constexpr ULONG TimerPeriodMs = 1;

  static const KSPIN_DISPATCH Dispatch;

  // KSPIN_DISPATCH.
  static NTSTATUS Create(PKSPIN pin, PIRP irp);
  static NTSTATUS Close(PKSPIN pin, PIRP irp);
  static NTSTATUS Process(PKSPIN pin);

  // EngineClient.
  void OnPeriod(EngineStream *stream) override;
  void OnFormatChange(EngineStream *stream, ULONG configurationId) override;
  void OnStatus(EngineStream *stream, ULONG flags) override;

 private:
  friend class AudioPin;

  CaptureAudioPin(PKSPIN pin, DeviceContext &context);
  ~CaptureAudioPin() override;
  bool IsCapture() const override { return true; }

  static void OnTimer(PVOID context);
  AudioStream *Stream() const;
  NTSTATUS ProcessFrames();
  void StopStream();
  // Under the pin lock: the first clone's data as the stream's next input
  // when it holds at least a minimum period and nothing of it is filled yet,
  // else the scratch buffer for one minimum period. False without a clone
  // (the scratch buffer is the input then).
  bool ChooseInput();
  // Under the pin lock: scratch bytes copied on into clones, full clones
  // completed.
  void DrainScratch();
  void CompleteClone(PKSSTREAM_POINTER clone);

  EngineStream *CreateStream() override;
  void FreeStream(EngineStream *stream) override;
  // One minimum period per input, which the scratch buffer must hold; the
  // client's channels from the pin's first channel, at most the pin's count.
  void Format() override;
  void StopRunning() override;
  // Moves the device to the pin's rate, then processes.
  void Run() override;
  void ResetStream() override { StopStream(); }
  void CompleteFrames() override;

  PassiveTimer *timer_ = nullptr;
  UCHAR *scratch_ = nullptr;
  ULONG scratchBytes_ = 0;
  // Scratch bytes the stream filled that no client frame has taken yet,
  // from `pendingAt_`.
  ULONG pendingBytes_ = 0;
  ULONG pendingAt_ = 0;
  // Bytes already in the first clone (from the scratch buffer).
  ULONG cloneFill_ = 0;
  ULONG minimumPeriod_ = 0;
  bool inputIsScratch_ = false;
  bool restart_ = false;
  void *input_ = nullptr;
};
