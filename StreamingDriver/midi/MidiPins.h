// The MIDI filters' streaming pins: the MIDI-in pin (device to client,
// data flow OUT) and the MIDI-out pins (client to device, data flow IN),
// each in the MIDI music format (KSMUSICFORMAT events) or the DirectMusic
// format (DMUS_EVENTHEADER events), as the pin's SubFormat says. A pin
// object lives in its KS pin's Context and object bag from Create; it owns
// one MIDI engine stream for its port from ACQUIRE to STOP and hears it as
// its MidiStreamClient. Its filter's FilterObject lists it, so the device
// context knows while its stream runs.
//
// States: ACQUIRE from STOP creates the stream (the MIDI-in pin also takes
// its reference clock); RUN starts an input stream (an output stream starts
// with its first bytes); PAUSE from RUN stops the stream; STOP destroys it
// and completes the frames the pin holds, with STATUS_DEVICE_NOT_CONNECTED
// once the device is gone. MIDI streaming on the device follows the engine's
// running streams.
//
// Locks: the engine's list lock, then the pin's lock, then the engine
// stream's queue lock; the output codec's lock comes before the pin's lock
// (it hands buffers back under it), so a MIDI-out pin passes bytes to the
// engine without holding its lock.
#pragma once

#include <ksmedia.h>

#include <new>

#include "FilterObject.h"
#include "MidiFrameWalk.h"
#include "MidiStreamClient.h"
#include "PoolTags.h"

class DeviceContext;
class MidiEngine;
class MidiEventStream;
class MidiOutStream;

class MidiPin : public ListedPin, public MidiStreamClient {
 public:
  // KSPIN_DESCRIPTOR_EX::IntersectHandler: the caller's range must carry
  // KSDATAFORMAT_SPECIFIER_NONE or the music major format (else
  // STATUS_INVALID_PARAMETER); the answer is its 64-byte header. A size
  // query (buffer size 0) answers 64 with STATUS_BUFFER_OVERFLOW, a smaller
  // buffer STATUS_BUFFER_TOO_SMALL.
  static NTSTATUS DataIntersection(PVOID filter, PIRP irp, PKSP_PIN pin, PKSDATARANGE callerRange,
                                   PKSDATARANGE descriptorRange, ULONG bufferSize, PVOID data, PULONG dataSize);
  // The MIDI or DirectMusic subformat, else STATUS_NO_MATCH; a new format
  // only while the pin is stopped.
  static NTSTATUS SetDataFormat(PKSPIN pin, PKSDATAFORMAT oldFormat, PVOID oldAttributes, const KSDATARANGE *range,
                                const void *attributeRange);
  static NTSTATUS SetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from);

  bool IsStreaming() override;
  // The stream takes the port configuration in force; the pin processes
  // again (an output pin retries what the engine refused).
  void OnFormatChange(MidiStreamNode *stream) override;

 protected:
  MidiPin(PKSPIN pin, DeviceContext &context, ULONG port);
  virtual ~MidiPin() = default;

  // Create: the device started and in PnP state started (else
  // STATUS_INSUFFICIENT_RESOURCES), the object in the pin's bag and
  // Context, listed with its filter.
  template <typename Pin>
  static NTSTATUS Construct(PKSPIN pin, LONG port);
  // Close: unlisted, the stream gone.
  static NTSTATUS Destruct(PKSPIN pin);
  static MidiPin *Of(PKSPIN pin) { return static_cast<MidiPin *>(pin->Context); }
  // At PASSIVE_LEVEL: the stream taken under the pin lock, the processing
  // DPC flushed, then the stream destroyed.
  void DestroyStream();
  bool DeviceGone() const;

  // The steps of the pins' own.
  virtual MidiStreamNode *CreateStream() = 0;
  virtual void FreeStream(MidiStreamNode *stream) = 0;
  virtual void Run() = 0;
  virtual void StopRunning() = 0;
  // The frames the pin holds completed; `stopping` once the stream is gone.
  virtual void CompleteFrames(bool stopping) = 0;
  virtual bool IsCapture() const = 0;

  PKSPIN pin_;
  DeviceContext &context_;
  MidiEngine &engine_;
  ULONG port_;
  MidiFrameWalk::Format kind_ = MidiFrameWalk::Music;
  MidiStreamNode *stream_ = nullptr;
  KSPIN_LOCK lock_ = 0;

 private:
  static void Free(PVOID object);
  static bool IsDeviceReady(DeviceContext *context);
  static MidiFrameWalk::Format KindOf(const KSDATAFORMAT &format);
  NTSTATUS ChangeState(KSSTATE to, KSSTATE from);
};

// The MIDI-in pin: each complete event of its port goes into the frame at
// the leading edge, which completes at once. An event the stream offers
// while no frame waits is queued by the stream; the engine's 1 ms poll, and
// every Process, hand over queued events, a few per pass. A frame carries
// one event:
//
// | format      | frame                                                   |
// |-------------|---------------------------------------------------------|
// | music       | KSMUSICFORMAT: ms since the previous event, ByteCount    |
// |             | 12 for a message (its bytes, then zeros) or the system- |
// |             | exclusive bytes; DataUsed ByteCount + 8 (before Windows |
// |             | 6.0 system-exclusive data comes 4 bytes a frame, DataUsed|
// |             | 20); up to 256 bytes a frame, 8 events a pass            |
// | DirectMusic | DMUS_EVENTHEADER: cbEvent, flags 1 for system-exclusive |
// |             | data; DataUsed (cbEvent + 27) & ~7; up to 24 bytes a    |
// |             | frame, 1 event a pass                                   |
//
// Each frame has the time-valid flag and the master clock's time (without
// a clock the event's time for DirectMusic, else 0). No read is larger than
// the client's frame holds; a frame too small for a header and a message
// completes empty.
class MidiInPin final : public MidiPin {
 public:
  static const KSPIN_DISPATCH Dispatch;

  static NTSTATUS Create(PKSPIN pin, PIRP irp);
  static NTSTATUS Close(PKSPIN pin, PIRP irp);
  static NTSTATUS Process(PKSPIN pin);

  LONG DeliverEvent(MidiStreamNode *stream, ULONGLONG time, const UCHAR *bytes, ULONG length, bool isMessage) override;
  void OnDataAvailable(MidiStreamNode *stream) override;
  void OnBufferReturned(MidiStreamNode *, const UCHAR *) override {}

 private:
  friend class MidiPin;

  MidiInPin(PKSPIN pin, DeviceContext &context, ULONG port);
  ~MidiInPin() override;
  bool IsCapture() const override { return true; }

  MidiStreamNode *CreateStream() override;
  void FreeStream(MidiStreamNode *stream) override;
  void Run() override;
  void StopRunning() override;
  void CompleteFrames(bool stopping) override;

  MidiEventStream *Stream() const;
  // Under the pin lock: the most bytes the frame at the edge takes in one
  // event, 0 when it cannot hold one.
  ULONG ReadLimit(PKSSTREAM_POINTER edge) const;
  // Under the pin lock: the event written into the frame at the edge, which
  // completes.
  void Fill(PKSSTREAM_POINTER edge, ULONGLONG time, const UCHAR *bytes, ULONG length, bool isMessage);
  // Under the pin lock: queued events into the waiting frames, up to the
  // events-per-pass limit.
  void Drain();

  PIKSREFERENCECLOCK clock_ = nullptr;
  ULONGLONG lastEventTime_ = 0;
  bool windows60_ = true;
};

// A MIDI-out pin (music or DirectMusic): Process walks each frame's events
// (MidiFrameWalk, bounded by the frame) and hands their bytes with their
// time to the engine; a frame completes once walked, or, when the port's
// codec still reads system-exclusive bytes from it, once the codec hands
// them back. Bytes the engine refuses (a port configuration changing, no
// memory) stay at the edge for the next Process. The time of an event is
// the frame's presentation time when valid, else now, plus the event's
// delay.
class MidiOutPin final : public MidiPin {
 public:
  static const KSPIN_DISPATCH Dispatch;
  // Frames one Process takes; the pin's DPC takes the rest.
  static constexpr ULONG kFramesPerProcess = 8;

  static NTSTATUS Create(PKSPIN pin, PIRP irp);
  static NTSTATUS Close(PKSPIN pin, PIRP irp);
  static NTSTATUS Process(PKSPIN pin);

  LONG DeliverEvent(MidiStreamNode *, ULONGLONG, const UCHAR *, ULONG, bool) override { return 1; }
  void OnDataAvailable(MidiStreamNode *) override {}
  void OnBufferReturned(MidiStreamNode *stream, const UCHAR *buffer) override;

 private:
  friend class MidiPin;
  // The context of a clone that holds a frame: the walk's reference and
  // one per buffer of the frame the codec still reads.
  struct Hold {
    LONG references;
  };

  MidiOutPin(PKSPIN pin, DeviceContext &context, ULONG port) : MidiPin(pin, context, port) {}
  bool IsCapture() const override { return false; }

  MidiStreamNode *CreateStream() override;
  void FreeStream(MidiStreamNode *stream) override;
  void Run() override {}
  void StopRunning() override;
  void CompleteFrames(bool stopping) override;

  MidiOutStream *Stream() const;
  NTSTATUS ProcessFrames();
  // One event's bytes to the engine: true when taken, false when refused
  // (E_PENDING after a retry with the configuration in force, or no memory).
  // Called without the pin lock.
  bool Send(MidiOutStream *stream, ULONGLONG time, const MidiFrameWalk::Event &event);
  // Drops one reference of the clone's hold; the last completes the frame.
  // Under the pin lock.
  void Release(PKSSTREAM_POINTER clone);

  // Where the walk of the frame at the edge goes on, and its clone.
  ULONG resumeOffset_ = 0;
  ULONGLONG resumeDelay_ = 0;
  PKSSTREAM_POINTER walking_ = nullptr;
  // The buffer being handed to the engine, and whether the codec gave it
  // back during that call (atomic: Send writes them without the pin lock).
  const UCHAR *sending_ = nullptr;
  bool returnedWhileSending_ = false;
};

template <typename Pin>
NTSTATUS MidiPin::Construct(PKSPIN pin, LONG port) {
  DeviceContext *context = static_cast<DeviceContext *>(KsPinGetDevice(pin)->Context);
  if (!IsDeviceReady(context) || port < 0) return STATUS_INSUFFICIENT_RESOURCES;
  void *memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(Pin), StreamingObjectTag);
  if (memory == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  MidiPin *object = new (memory) Pin(pin, *context, static_cast<ULONG>(port));
  KsPinAcquireControl(pin);
  NTSTATUS status = KsAddItemToObjectBag(pin->Bag, object, &Free);
  KsPinReleaseControl(pin);
  if (!NT_SUCCESS(status)) {
    Free(object);
    return status;
  }
  pin->Context = object;
  object->kind_ = KindOf(*pin->ConnectionFormat);
  FilterObject &filter = *static_cast<FilterObject *>(KsPinGetParentFilter(pin)->Context);
  if (object->IsCapture())
    filter.AddCapturePin(object);
  else
    filter.AddRenderPin(object);
  filter.AddPin();
  return STATUS_SUCCESS;
}
