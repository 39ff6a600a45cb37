// The audio filters' streaming pins: what the capture pin
// (CaptureAudioPin.h) and the render pin (RenderAudioPin.h) share. A pin
// object lives in its KS pin's Context and object bag from Create; it owns
// one engine stream from ACQUIRE to STOP, hears it as its EngineClient, and
// answers KSPROPERTY_AUDIO_POSITION. Its filter's FilterObject lists it, so
// the device context knows while its stream runs (ListedPin::IsStreaming).
//
// Frames run through KS stream pointers: the leading edge hands client
// frames to the engine, a clone holds each frame until the engine filled
// (capture) or consumed (render) it, and deleting the clone completes the
// frame. Process runs on the pin's processing DPC; the engine's callbacks
// run on the capture batch's DPC under the engine's list lock and only ask
// KS to process the pin. The pin's lock orders the two: list lock, pin lock,
// then the engine's state and stream locks and the stand-in's pin lock.
#pragma once

#include <ksmedia.h>

#include <new>

#include "ChannelMap.h"
#include "EngineClient.h"
#include "FilterObject.h"
#include "PoolTags.h"

class DeviceContext;
class StreamEngine;

class AudioPin : public ListedPin, public EngineClient {
 public:
  // KSPIN_DESCRIPTOR_EX::IntersectHandler. Answer size: 64 for a caller range
  // with KSDATAFORMAT_SPECIFIER_NONE (answered with the caller's own header),
  // else 104 (WAVEFORMATEX) or 112 (DSOUND), only for PCM audio ranges
  // (others STATUS_INVALID_PARAMETER). A size query (buffer size 0) answers
  // STATUS_BUFFER_OVERFLOW with the size, a smaller buffer
  // STATUS_BUFFER_TOO_SMALL. The rate is the rate in force while the device
  // is busy (which the caller's range must hold), else the rate at the
  // device's rate index clamped into both ranges' overlap; the channels the
  // smaller maximum when that is 2 (front left and right), else the pin's;
  // a 16-bit container with 16 valid bits when either range stops at 16
  // bits, else 32 with 24 valid, which both ranges' bit limits must hold.
  // STATUS_NO_MATCH otherwise.
  static NTSTATUS IntersectHandler(PVOID filter, PIRP irp, PKSP_PIN pin, PKSDATARANGE callerRange,
                                   PKSDATARANGE descriptorRange, ULONG bufferSize, PVOID data, PULONG dataSize);

  // The streaming pins' automation table: KSPROPERTY_AUDIO_POSITION get
  // ({play offset, write offset}) and set (both offsets, the write offset
  // rounded down to whole blocks).
  static const KSAUTOMATION_TABLE AutomationTable;

  // KSPROPERTY_AUDIO_POSITION of the pin of the request.
  static NTSTATUS GetPosition(PIRP irp, PKSIDENTIFIER request, PVOID data);
  static NTSTATUS SetPosition(PIRP irp, PKSIDENTIFIER request, PVOID data);

  // KSPIN_DISPATCH entries both pins share. SetDeviceState: STOP resets
  // and destroys the stream; ACQUIRE from STOP fetches the reference clock,
  // creates and formats the stream; PAUSE from RUN stops it; RUN starts the
  // pin; the other steps complete the clones. SetDataFormat: the format
  // rules (a capture pin takes PCM with the WAVEFORMATEX specifier only).
  // Reset: the stream stopped, the clones completed, the position 0.
  static NTSTATUS SetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from);
  static NTSTATUS SetDataFormat(PKSPIN pin, PKSDATAFORMAT oldFormat, PVOID oldAttributes, const KSDATARANGE *range,
                                const void *attributeRange);
  static void Reset(PKSPIN pin);

  // The stream runs.
  bool IsStreaming() override;
  // From RUN until PAUSE.
  bool HoldsRate() override { return __atomic_load_n(&running_, __ATOMIC_ACQUIRE); }

 protected:
  AudioPin(PKSPIN pin, DeviceContext &context);
  virtual ~AudioPin();

  // The device is there to stream: started and in PnP state started.
  static bool IsDeviceReady(DeviceContext *context);
  static DeviceContext *ContextOf(PKSPIN pin);
  // Pin Create's first part: a `Pin` object constructed in pool memory and
  // attached (below); null with the status when the device is not ready or
  // memory is short.
  template <typename Pin>
  static Pin *Construct(PKSPIN pin, NTSTATUS *status);
  // The object put into the pin's bag and
  // Context, its format copied, its channels taken from the filter's
  // definition. `object` is the pin object constructed in pool memory; on
  // failure it is freed (at once, or with the pin's bag).
  static NTSTATUS Attach(PKSPIN pin, AudioPin *object);
  // Create's last step and Close's: the pin listed with (or taken off) its
  // filter, and the filter's pin count.
  void Enlist();
  void Delist();
  // The pin's object: its KS pin's Context.
  static AudioPin *Of(PKSPIN pin) { return static_cast<AudioPin *>(pin->Context); }

  // The wave format after a KS data format (WAVEFORMATEX or DSOUND
  // specifier), null when the format is too short to hold one.
  static const WAVEFORMATEX *WaveFormatOf(const KSDATAFORMAT *format);
  // Copies the format into the 40-byte block (pool "WFEX"); false without
  // memory (the old copy stays).
  bool CopyWaveFormat(const WAVEFORMATEX &wave);
  // The client frame layout: one block of nChannels samples of
  // ceil(bits / 8) little-endian bytes.
  ChannelMap ClientMap() const;
  ULONG BlockAlign() const { return format_->nBlockAlign; }
  ULONG BytesPerFrame() const;
  // Every clone deleted, with STATUS_DEVICE_NOT_CONNECTED once the device
  // is gone. Under the pin lock.
  void CompleteClones();
  // The reference clock fetched (ACQUIRE) or released (STOP).
  void TakeClock();
  void DropClock();
  void SetPlayOffset(ULONGLONG offset) { __atomic_store_n(&position_.PlayOffset, offset, __ATOMIC_RELEASE); }
  void AddPlayOffset(ULONGLONG bytes) { __atomic_fetch_add(&position_.PlayOffset, bytes, __ATOMIC_ACQ_REL); }
  void AddWriteOffset(ULONGLONG bytes) { __atomic_fetch_add(&position_.WriteOffset, bytes, __ATOMIC_ACQ_REL); }
  void TouchPositionTime();
  // At RUN: the device moved to the format's rate (a busy device keeps its
  // own; the format rules then held the rate in force already).
  void MoveDeviceToPinRate();
  // At PASSIVE_LEVEL: the stream taken from Process under the pin lock, the
  // processing DPC flushed, then the stream destroyed.
  void DestroyStream();

  // The steps of the pins' own.
  virtual EngineStream *CreateStream() = 0;
  virtual void FreeStream(EngineStream *stream) = 0;
  // Formats the stream with the record in force.
  virtual void Format() = 0;
  // PAUSE from RUN.
  virtual void StopRunning() = 0;
  // RUN.
  virtual void Run() = 0;
  // Reset without the position.
  virtual void ResetStream() = 0;
  // Under the pin lock: clones completed and the pin's bookkeeping with them.
  virtual void CompleteFrames() = 0;

  PKSPIN pin_;
  DeviceContext &context_;
  StreamEngine &engine_;
  WAVEFORMATEX *format_ = nullptr;
  KSAUDIO_POSITION position_{};
  LONGLONG positionTime_ = 0;
  PIKSREFERENCECLOCK clock_ = nullptr;
  CapabilitiesRecord record_{};
  ULONG firstChannel_ = 0;
  ULONG channelCount_ = 2;
  ULONG statusFlags_ = 0;
  KSPIN_LOCK lock_ = 0;
  EngineStream *stream_ = nullptr;

 private:
  // Set once RUN has moved the device to the pin's rate, cleared before
  // PAUSE stops the stream.
  bool running_ = false;
  static void Free(PVOID object);
  NTSTATUS ChangeState(KSSTATE to, KSSTATE from);
  // The capture pin's play offset while the device is not started:
  // extrapolated from the last position set or period at the format's byte
  // rate, never beyond the write offset.
  ULONGLONG ExtrapolatedPlayOffset();
  virtual bool IsCapture() const = 0;
};

template <typename Pin>
Pin *AudioPin::Construct(PKSPIN pin, NTSTATUS *status) {
  DeviceContext *context = ContextOf(pin);
  *status = STATUS_INSUFFICIENT_RESOURCES;
  if (!IsDeviceReady(context)) return nullptr;
  void *memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(Pin), StreamingObjectTag);
  if (memory == nullptr) return nullptr;
  auto *object = new (memory) Pin(pin, *context);
  *status = Attach(pin, object);
  return NT_SUCCESS(*status) ? object : nullptr;
}
