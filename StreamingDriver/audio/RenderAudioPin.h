// The render pin of an audio render filter (data flow IN): client frames to
// the device through an engine RenderStream, one period of at most the
// record's maximum period at a time.
//
// Process clones the frame at the leading edge (the edge moves on to the
// next frame at once; the clone holds this one) and hands the frame's
// frames to the stream period by period: a 1000-frame frame goes as 512
// and then 488 frames. One period is in flight at a time; the engine
// reports it written (OnPeriod), the pin deletes the clone once all its
// bytes were written, and asks KS to process it again. The first period
// handed to the engine starts the stream, and with it the device.
//
// On RUN the pin first moves the device to its sample rate. A record change
// stops the stream; a period that was still in flight then goes again. A
// device restart leaves the stream running: the engine writes the pending
// period at the restarted device's position.
//
// Pin 1 of an S/PDIF filter is the passthrough pin: it switches the device
// model's passthrough on when formatted and off at Close.
#pragma once

#include "AudioPins.h"

class RenderStream;

class RenderAudioPin final : public AudioPin {
 public:
  // The stream's period until the first frame gives its own.
  static constexpr ULONG InitialPeriod = 64;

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

  RenderAudioPin(PKSPIN pin, DeviceContext &context);
  ~RenderAudioPin() override = default;
  bool IsCapture() const override { return false; }

  RenderStream *Stream() const;
  NTSTATUS ProcessFrames(RenderStream *stream);
  // Under the pin lock: the next period handed to the stream; false when no
  // frame is left.
  bool HandNextPeriod(RenderStream *stream);
  // Under the pin lock: the period in flight was written.
  void PeriodWritten();
  // Stops the stream (outside the pin lock); the period in flight, not
  // written, goes again.
  void StopStream(RenderStream *stream);
  // Under the pin lock: the period in flight was not written and goes again.
  void ResendPeriodInFlight();

  EngineStream *CreateStream() override;
  void FreeStream(EngineStream *stream) override;
  // A passthrough pin needs the device to itself.
  void Format() override;
  void StopRunning() override { StopStream(Stream()); }
  // Moves the device to the pin's rate, then asks for processing.
  void Run() override;
  void ResetStream() override { StopStream(Stream()); }
  // Clones completed, nothing in flight, play offset at the write offset.
  void CompleteFrames() override;

  bool passthrough_ = false;
  ULONG framesInFlight_ = 0;
  ULONG bytesInFlight_ = 0;
  // Bytes of the first clone's frame not yet written.
  ULONG bytesLeft_ = 0;
  const void *buffer_ = nullptr;
};
