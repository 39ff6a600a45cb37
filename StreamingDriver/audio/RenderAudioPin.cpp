/*
 * Implements the render pin's KS dispatch and its engine callbacks. Process fetches the stream
 * under lock_, and ProcessFrames loops: it hands one period from the first clone of the
 * leading-edge frame to the RenderStream, then starts the stream outside the lock. OnPeriod
 * reports a written period; it advances the play offset, deletes the clone once bytesLeft_ reaches
 * zero and asks KS to process again. framesInFlight_, bytesInFlight_ and bytesLeft_ form the
 * shared state, guarded by lock_. A stop or a failed start rewinds the write offset by the bytes
 * in flight, so the same period is handed again.
 */
#include "RenderAudioPin.h"

#include <algorithm>
#include <new>

#include "DeviceContext.h"
#include "PoolTags.h"
#include "QueuedSpinLock.h"
#include "StreamEngine.h"
#include "TavraDevice.h"

const KSPIN_DISPATCH RenderAudioPin::Dispatch = {&Create,         &Close,  &Process, &Reset,  &SetDataFormat,
                                                 &SetDeviceState, nullptr, nullptr,  nullptr, nullptr};

RenderAudioPin::RenderAudioPin(PKSPIN pin, DeviceContext &context) : AudioPin(pin, context) {}

RenderStream *RenderAudioPin::Stream() const { return static_cast<RenderStream *>(stream_); }

NTSTATUS RenderAudioPin::Create(PKSPIN pin, PIRP) {
  NTSTATUS status;
  auto *object = Construct<RenderAudioPin>(pin, &status);
  if (object == nullptr) return status;
  // Only pin id 1 sets passthrough_, which Format and Close test before touching the model's
  // passthrough switch.
  object->passthrough_ = pin->Id == 1;
  object->Enlist();
  return STATUS_SUCCESS;
}

NTSTATUS RenderAudioPin::Close(PKSPIN pin, PIRP) {
  auto *object = static_cast<RenderAudioPin *>(Of(pin));
  // A pin with no constructed object has nothing to undo, so closing it still succeeds.
  if (object == nullptr) return STATUS_SUCCESS;
  object->DestroyStream();
  object->Delist();
  if (object->passthrough_) object->context_.Model()->Unsupported(FALSE);
  return STATUS_SUCCESS;
}

EngineStream *RenderAudioPin::CreateStream() { return engine_.CreateRenderStream(this); }

void RenderAudioPin::FreeStream(EngineStream *stream) {
  engine_.DestroyRenderStream(static_cast<RenderStream *>(stream));
}

void RenderAudioPin::Run() {
  MoveDeviceToPinRate();
  KsPinAttemptProcessing(pin_, TRUE);
}

void RenderAudioPin::CompleteFrames() {
  CompleteClones();
  framesInFlight_ = 0;
  bytesInFlight_ = 0;
  bytesLeft_ = 0;
  // Everything handed to the engine now counts as played: the play offset jumps to the write
  // offset, read with acquire ordering.
  SetPlayOffset(__atomic_load_n(&position_.WriteOffset, __ATOMIC_ACQUIRE));
}

void RenderAudioPin::StopStream(RenderStream *stream) {
  if (stream == nullptr) return;
  engine_.StopRenderStream(stream);
  QueuedSpinLockScope lock(lock_, LockLevel::Raise);
  ResendPeriodInFlight();
}

void RenderAudioPin::ResendPeriodInFlight() {
  if (framesInFlight_ == 0) return;
  // Undoes the AddWriteOffset of HandNextPeriod. bytesLeft_ is left alone, so the next
  // HandNextPeriod recomputes buffer_ at the same bytes and adds them again.
  AddWriteOffset(-static_cast<ULONGLONG>(bytesInFlight_));
  framesInFlight_ = 0;
  bytesInFlight_ = 0;
}

NTSTATUS RenderAudioPin::Process(PKSPIN pin) {
  auto *object = static_cast<RenderAudioPin *>(Of(pin));
  // Flags from earlier passes are cleared here; OnStatus ORs in new ones.
  __atomic_store_n(&object->statusFlags_, 0, __ATOMIC_RELEASE);
  // Returning STATUS_PENDING leaves the frames queued; Run and OnPeriod call
  // KsPinAttemptProcessing to come back.
  if (!IsDeviceReady(&object->context_) || pin->DeviceState != KSSTATE_RUN) return STATUS_PENDING;
  RenderStream *stream;
  {
    QueuedSpinLockScope lock(object->lock_, LockLevel::AtDispatch);
    stream = object->Stream();
  }
  if (stream == nullptr) return STATUS_PENDING;
  return object->ProcessFrames(stream);
}

// Periods go one at a time; one the engine wrote at once lets the next go
// in the same Process. The stream stays while Process runs (see
// DestroyStream).
NTSTATUS RenderAudioPin::ProcessFrames(RenderStream *stream) {
  for (;;) {
    {
      QueuedSpinLockScope lock(lock_, LockLevel::AtDispatch);
      // Only one period may be in flight; OnPeriod finishes it and asks for processing again.
      if (framesInFlight_ != 0) return STATUS_PENDING;
      if (!HandNextPeriod(stream)) return STATUS_SUCCESS;
    }
    // Outside the pin lock: the first start switches the device's streaming
    // on through the transport, whose locks come before the engine's.
    LONG result = engine_.StartRenderStream(stream);
    // The period stays in flight until OnPeriod reports it written.
    if (result == E_PENDING) return STATUS_PENDING;
    QueuedSpinLockScope lock(lock_, LockLevel::AtDispatch);
    if (result == E_FAIL) {
      // Another period was still pending: this one goes again.
      ResendPeriodInFlight();
      return STATUS_PENDING;
    }
    // OnPeriod may already have completed the period between the unlock and this lock. It then
    // cleared framesInFlight_, so the period is not counted twice.
    if (framesInFlight_ != 0) PeriodWritten();
  }
}

bool RenderAudioPin::HandNextPeriod(RenderStream *stream) {
  for (;;) {
    // A nonzero bytesLeft_ means the first clone still holds unwritten bytes; otherwise a new
    // frame is taken from the leading edge.
    PKSSTREAM_POINTER clone = bytesLeft_ != 0 ? KsPinGetFirstCloneStreamPointer(pin_) : nullptr;
    if (clone == nullptr) {
      PKSSTREAM_POINTER edge = KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED);
      if (edge == nullptr) return false;
      if (!NT_SUCCESS(KsStreamPointerClone(edge, nullptr, 0, &clone))) {
        // When cloning fails, the edge is unlocked without advancing, so the frame is offered
        // again on the next Process.
        KsStreamPointerUnlock(edge, FALSE);
        return false;
      }
      bytesLeft_ = edge->OffsetIn.Remaining;
      // The clone now owns the frame, and the edge moves past all of it at once.
      KsStreamPointerAdvanceOffsets(edge, bytesLeft_, 0, TRUE);
    }
    // Example: 3000 bytes left at a block align of 4 give 750 frames, capped at a maximum period
    // of 512. That makes 2048 bytes, leaving 952 bytes (238 frames) for the next period.
    ULONG frames = std::min(bytesLeft_ / BlockAlign(), record_.maximumPeriodFrames);
    if (frames == 0) {
      // Less than one block: nothing to play.
      bytesLeft_ = 0;
      KsStreamPointerDelete(clone);
      continue;
    }
    ULONG bytes = frames * BlockAlign();
    // Remaining - bytesLeft_ is the number of the clone's bytes already written, so buffer_ starts
    // right after them.
    buffer_ = clone->OffsetIn.Data + (clone->OffsetIn.Remaining - bytesLeft_);
    AddWriteOffset(bytes);
    stream->SetBuffers(&buffer_, frames);
    // framesInFlight_ only marks a period as in flight; it is not a frame count.
    framesInFlight_ = 1;
    bytesInFlight_ = bytes;
    return true;
  }
}

void RenderAudioPin::PeriodWritten() {
  ULONG bytes = bytesInFlight_;
  framesInFlight_ = 0;
  bytesInFlight_ = 0;
  AddPlayOffset(bytes);
  bytesLeft_ = bytesLeft_ > bytes ? bytesLeft_ - bytes : 0;
  // A tail shorter than one block keeps bytesLeft_ nonzero; the next HandNextPeriod then finds
  // zero frames and deletes the clone.
  if (bytesLeft_ != 0) return;
  if (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_)) KsStreamPointerDelete(clone);
}

void RenderAudioPin::OnPeriod(EngineStream *) {
  QueuedSpinLockScope lock(lock_, LockLevel::AtDispatch);
  if (framesInFlight_ == 0) return;
  PeriodWritten();
  if (pin_->DeviceState == KSSTATE_RUN) KsPinAttemptProcessing(pin_, TRUE);
}

// A running stream of an old record stops; the period in flight goes again
// in the new one.
void RenderAudioPin::OnFormatChange(EngineStream *stream, ULONG configurationId) {
  // Same configuration: the running stream already matches the record.
  if (configurationId == record_.configurationId) return;
  StopStream(static_cast<RenderStream *>(stream));
  Format();
  if (pin_->DeviceState == KSSTATE_RUN) KsPinAttemptProcessing(pin_, TRUE);
}

void RenderAudioPin::OnStatus(EngineStream *, ULONG flags) {
  __atomic_or_fetch(&statusFlags_, flags, __ATOMIC_ACQ_REL);
}

void RenderAudioPin::Format() {
  RenderStream *stream = Stream();
  if (stream == nullptr || format_ == nullptr) return;
  engine_.GetCapabilities(&record_);
  if (passthrough_) {
    // While another stream runs, a passthrough pin stays unformatted and the model's passthrough
    // is left unchanged.
    if (context_.AnyDirectStreamRunning() || context_.AnyAudioPinStreaming()) return;
    context_.Model()->Unsupported(TRUE);
  }
  // record_ must be refreshed by GetCapabilities before the stream takes it.
  stream->SetFormat(record_, InitialPeriod, ClientMap(), 1, firstChannel_, format_->nChannels);
}
