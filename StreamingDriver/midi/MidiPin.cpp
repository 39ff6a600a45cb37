// What both MIDI pins share: creation, the format rules, the state machine
// and the stream's configuration.
#include <dmusprop.h>

#include <cstring>

#include "DeviceContext.h"
#include "MidiEngine.h"
#include "MidiPins.h"
#include "QueuedSpinLock.h"

// engine_ binds to *context.Midi(); Construct builds a pin only after IsDeviceReady has found that
// pointer non-null.
MidiPin::MidiPin(PKSPIN pin, DeviceContext &context, ULONG port)
    : pin_(pin), context_(context), engine_(*context.Midi()), port_(port) {
  KeInitializeSpinLock(&lock_);
}

// Object-bag free callback: the object was built with placement new in pool, so its destructor
// runs explicitly before the memory goes back.
void MidiPin::Free(PVOID object) {
  auto *pin = static_cast<MidiPin *>(object);
  pin->~MidiPin();
  ExFreePoolWithTag(pin, StreamingObjectTag);
}

// A pin is built only when the PnP state is exactly 1, the device has started and an engine
// exists.
bool MidiPin::IsDeviceReady(DeviceContext *context) {
  return context != nullptr && context->PnpState() == 1 && context->IsDeviceStarted() && context->Midi() != nullptr;
}

// Any PnP state above the ready value 1 counts as gone.
bool MidiPin::DeviceGone() const { return context_.PnpState() > 1; }

// Any subformat other than DirectMusic, MIDI included, maps to Music.
MidiFrameWalk::Format MidiPin::KindOf(const KSDATAFORMAT &format) {
  return format.SubFormat == KSDATAFORMAT_SUBTYPE_DIRECTMUSIC ? MidiFrameWalk::DirectMusic : MidiFrameWalk::Music;
}

// A null Context means Construct never finished, so there is nothing to undo. Otherwise the stream
// goes first, then the held frames complete with stopping set, and last the pin leaves its
// filter's list and count, the reverse of Construct.
NTSTATUS MidiPin::Destruct(PKSPIN pin) {
  MidiPin *object = Of(pin);
  if (object == nullptr) return STATUS_SUCCESS;
  object->DestroyStream();
  {
    QueuedSpinLockScope lock(object->lock_, LockLevel::Raise);
    object->CompleteFrames(true);
  }
  FilterObject &filter = *static_cast<FilterObject *>(KsPinGetParentFilter(pin)->Context);
  if (object->IsCapture())
    filter.RemoveCapturePin(object);
  else
    filter.RemoveRenderPin(object);
  filter.RemovePin();
  return STATUS_SUCCESS;
}

bool MidiPin::IsStreaming() {
  QueuedSpinLockScope lock(lock_, LockLevel::Raise);
  // A pin between ACQUIRE and STOP whose stream is not running, as after PAUSE, reports false.
  return stream_ != nullptr && stream_->IsRunning();
}

void MidiPin::OnFormatChange(MidiStreamNode *stream) {
  MidiPortRecord record;
  engine_.GetPortConfig(&record);
  // The record's unsigned id is stored as the signed id, so SendOutput's cast back compares equal
  // with the configuration in force.
  stream->configurationId = static_cast<LONG>(record.id);
  KsPinAttemptProcessing(pin_, TRUE);
}

NTSTATUS MidiPin::DataIntersection(PVOID, PIRP, PKSP_PIN, PKSDATARANGE callerRange, PKSDATARANGE, ULONG bufferSize,
                                   PVOID data, PULONG dataSize) {
  // The range passes if either test holds: specifier none, or the music major format.
  if (callerRange->Specifier != KSDATAFORMAT_SPECIFIER_NONE && callerRange->MajorFormat != KSDATAFORMAT_TYPE_MUSIC)
    return STATUS_INVALID_PARAMETER;
  *dataSize = sizeof(KSDATAFORMAT);
  if (bufferSize == 0) return STATUS_BUFFER_OVERFLOW;
  if (bufferSize < sizeof(KSDATAFORMAT)) return STATUS_BUFFER_TOO_SMALL;
  // Only the 64-byte header of the caller's range is copied, so FormatSize is set to 64 whatever
  // the range said.
  std::memcpy(data, callerRange, sizeof(KSDATAFORMAT));
  static_cast<PKSDATAFORMAT>(data)->FormatSize = sizeof(KSDATAFORMAT);
  return STATUS_SUCCESS;
}

NTSTATUS MidiPin::SetDataFormat(PKSPIN pin, PKSDATAFORMAT oldFormat, PVOID, const KSDATARANGE *, const void *) {
  const KSDATAFORMAT &format = *pin->ConnectionFormat;
  if (format.SubFormat != KSDATAFORMAT_SUBTYPE_MIDI && format.SubFormat != KSDATAFORMAT_SUBTYPE_DIRECTMUSIC)
    return STATUS_NO_MATCH;
  MidiPin *object = Of(pin);
  // During creation (no old format) or before Context is set, accepting the subformat is enough;
  // Construct reads the kind itself.
  if (oldFormat == nullptr || object == nullptr) return STATUS_SUCCESS;
  if (pin->DeviceState != KSSTATE_STOP) return STATUS_INVALID_DEVICE_STATE;
  object->kind_ = KindOf(format);
  return STATUS_SUCCESS;
}

NTSTATUS MidiPin::SetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from) { return Of(pin)->ChangeState(to, from); }

// RUN and PAUSE from RUN return at once. STOP, ACQUIRE from a higher state and PAUSE from ACQUIRE
// fall through to complete held frames. For example, STOP from ACQUIRE destroys the stream and
// then calls CompleteFrames(true).
NTSTATUS MidiPin::ChangeState(KSSTATE to, KSSTATE from) {
  switch (to) {
    case KSSTATE_STOP:
      DestroyStream();
      break;
    case KSSTATE_ACQUIRE:
      if (from == KSSTATE_STOP) {
        MidiStreamNode *stream = CreateStream();
        // A failed allocation leaves stream_ null and fails the transition.
        if (stream == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
        // The stream is built outside the lock and published only under it, because IsStreaming
        // reads stream_ under the same lock.
        QueuedSpinLockScope lock(lock_, LockLevel::Raise);
        stream_ = stream;
        return STATUS_SUCCESS;
      }
      break;
    case KSSTATE_PAUSE:
      if (from == KSSTATE_RUN) {
        StopRunning();
        return STATUS_SUCCESS;
      }
      break;
    case KSSTATE_RUN:
      Run();
      return STATUS_SUCCESS;
  }
  QueuedSpinLockScope lock(lock_, LockLevel::Raise);
  CompleteFrames(to == KSSTATE_STOP);
  return STATUS_SUCCESS;
}

void MidiPin::DestroyStream() {
  MidiStreamNode *stream;
  // Process uses the stream outside the pin's lock, on whichever thread
  // runs it: the stream is taken while no Process runs.
  KsPinAcquireProcessingMutex(pin_);
  {
    QueuedSpinLockScope lock(lock_, LockLevel::Raise);
    stream = stream_;
    stream_ = nullptr;
  }
  KsPinReleaseProcessingMutex(pin_);
  // The stream is freed after both the lock and the processing mutex are released.
  if (stream != nullptr) FreeStream(stream);
}
