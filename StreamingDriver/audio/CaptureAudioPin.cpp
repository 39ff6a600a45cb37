#include "CaptureAudioPin.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "CoreTransport.h"
#include "DeviceContext.h"
#include "PassiveTimer.h"
#include "PoolTags.h"
#include "QueuedSpinLock.h"
#include "StreamEngine.h"
#include "TavraDevice.h"

const KSPIN_DISPATCH CaptureAudioPin::Dispatch = {&Create,         &Close,  &Process, &Reset,  &SetDataFormat,
                                                  &SetDeviceState, nullptr, nullptr,  nullptr, nullptr};

CaptureAudioPin::CaptureAudioPin(PKSPIN pin, DeviceContext &context) : AudioPin(pin, context) {}

CaptureAudioPin::~CaptureAudioPin() {
  if (timer_ != nullptr) {
    timer_->~PassiveTimer();
    ExFreePoolWithTag(timer_, StreamingObjectTag);
  }
  if (scratch_ != nullptr) ExFreePoolWithTag(scratch_, StreamingObjectTag);
}

AudioStream *CaptureAudioPin::Stream() const { return static_cast<AudioStream *>(stream_); }

NTSTATUS CaptureAudioPin::Create(PKSPIN pin, PIRP) {
  NTSTATUS status;
  auto *object = Construct<CaptureAudioPin>(pin, &status);
  if (object == nullptr) return status;
  DeviceContext *context = &object->context_;
  ULONG layout = 0;
  ULONG scratchChannels = 0;
  context->Model()->GetLayoutLimits(&layout, &scratchChannels);
  object->scratchBytes_ = scratchChannels * context->Model()->GetValue128() * 4;
  object->scratch_ =
      static_cast<UCHAR *>(ExAllocatePoolWithTag(NonPagedPoolNx, object->scratchBytes_, StreamingObjectTag));
  void *timer = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(PassiveTimer), StreamingObjectTag);
  if (object->scratch_ == nullptr || timer == nullptr) {
    if (timer != nullptr) ExFreePoolWithTag(timer, StreamingObjectTag);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  object->timer_ = new (timer) PassiveTimer(&context->Ref(), TimerPeriodMs, &OnTimer, object);
  object->Enlist();
  return STATUS_SUCCESS;
}

// The timer goes first and waits for a tick in flight, so that no tick asks
// for processing of a closed pin.
NTSTATUS CaptureAudioPin::Close(PKSPIN pin, PIRP) {
  auto *object = static_cast<CaptureAudioPin *>(Of(pin));
  if (object == nullptr) return STATUS_SUCCESS;
  object->timer_->~PassiveTimer();
  ExFreePoolWithTag(object->timer_, StreamingObjectTag);
  object->timer_ = nullptr;
  object->DestroyStream();
  object->Delist();
  return STATUS_SUCCESS;
}

void CaptureAudioPin::OnTimer(PVOID context) {
  KsPinAttemptProcessing(static_cast<CaptureAudioPin *>(context)->pin_, FALSE);
}

EngineStream *CaptureAudioPin::CreateStream() { return engine_.CreateCaptureStream(this); }

void CaptureAudioPin::FreeStream(EngineStream *stream) {
  engine_.DestroyCaptureStream(static_cast<AudioStream *>(stream));
}

void CaptureAudioPin::StopRunning() {
  timer_->Stop();
  StopStream();
}

void CaptureAudioPin::Run() {
  MoveDeviceToPinRate();
  KsPinAttemptProcessing(pin_, TRUE);
}

void CaptureAudioPin::CompleteFrames() {
  CompleteClones();
  cloneFill_ = 0;
  pendingBytes_ = 0;
}

void CaptureAudioPin::StopStream() {
  if (stream_ != nullptr) engine_.SetStreamRunning(Stream(), false);
}

NTSTATUS CaptureAudioPin::Process(PKSPIN pin) {
  auto *object = static_cast<CaptureAudioPin *>(Of(pin));
  __atomic_store_n(&object->statusFlags_, 0, __ATOMIC_RELEASE);
  if (!IsDeviceReady(&object->context_)) return STATUS_DEVICE_NOT_CONNECTED;
  if (pin->DeviceState != KSSTATE_RUN || object->stream_ == nullptr) return STATUS_PENDING;
  return object->ProcessFrames();
}

// Every frame at the leading edge is cloned and passed; a stream that does
// not run starts with the first clone. The stream stays while Process runs:
// STOP takes it away under the pin lock and waits for the processing DPC
// before destroying it.
NTSTATUS CaptureAudioPin::ProcessFrames() {
  AudioStream *stream;
  {
    QueuedSpinLockScope lock(lock_, LockLevel::AtDispatch);
    stream = Stream();
  }
  if (stream == nullptr) return STATUS_PENDING;
  if (__atomic_exchange_n(&restart_, false, __ATOMIC_ACQ_REL)) engine_.SetStreamRunning(stream, false);
  bool start = false;
  {
    QueuedSpinLockScope lock(lock_, LockLevel::AtDispatch);
    PKSSTREAM_POINTER edge = KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED);
    while (edge != nullptr) {
      PKSSTREAM_POINTER clone = nullptr;
      if (!NT_SUCCESS(KsStreamPointerClone(edge, nullptr, 0, &clone))) {
        KsStreamPointerUnlock(edge, FALSE);
        break;
      }
      ULONG bytes = edge->OffsetOut.Remaining;
      AddWriteOffset(bytes);
      if (KsStreamPointerAdvanceOffsets(edge, 0, bytes, FALSE) != STATUS_SUCCESS) break;
    }
    if (!stream->IsRunning()) start = ChooseInput();
  }
  // Outside the pin lock: the first start switches the device's streaming
  // on through the transport, whose locks come before the engine's.
  if (start) engine_.SetStreamRunning(stream, true);
  // A running stream's periods ask for processing; while it does not run
  // the timer does, so that a frame queued meanwhile starts it.
  QueuedSpinLockScope lock(lock_, LockLevel::AtDispatch);
  if (stream->IsRunning())
    timer_->Stop();
  else if (!timer_->IsArmed())
    timer_->Start(0);
  return STATUS_SUCCESS;
}

bool CaptureAudioPin::ChooseInput() {
  PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_);
  ULONG frames = clone != nullptr ? clone->OffsetOut.Remaining / BytesPerFrame() : 0;
  if (clone != nullptr && cloneFill_ == 0 && frames >= minimumPeriod_) {
    input_ = clone->OffsetOut.Data;
    inputIsScratch_ = false;
    Stream()->SetInputBuffers(&input_, frames);
  } else {
    // Scratch bytes no client frame took are lost to the new period.
    if (pendingBytes_ != 0) __atomic_or_fetch(&statusFlags_, EngineClient::StatusOverflow, __ATOMIC_ACQ_REL);
    pendingBytes_ = 0;
    input_ = scratch_;
    inputIsScratch_ = true;
    Stream()->SetInputBuffers(&input_, minimumPeriod_);
  }
  return clone != nullptr;
}

void CaptureAudioPin::DrainScratch() {
  PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_);
  while (clone != nullptr) {
    ULONG size = clone->OffsetOut.Remaining;
    if (cloneFill_ < size && pendingBytes_ != 0) {
      ULONG bytes = std::min(pendingBytes_, size - cloneFill_);
      std::memcpy(clone->OffsetOut.Data + cloneFill_, scratch_ + pendingAt_, bytes);
      cloneFill_ += bytes;
      pendingAt_ += bytes;
      pendingBytes_ -= bytes;
    }
    if (cloneFill_ < size) return;
    CompleteClone(clone);
    cloneFill_ = 0;
    clone = KsPinGetFirstCloneStreamPointer(pin_);
  }
}

void CaptureAudioPin::CompleteClone(PKSSTREAM_POINTER clone) {
  PKSSTREAM_HEADER header = clone->StreamHeader;
  ULONG bytes = clone->OffsetOut.Remaining;
  if (clock_ != nullptr) {
    header->PresentationTime = {clock_->GetTime(), 1, 1};
    header->Duration = static_cast<LONGLONG>(bytes / BytesPerFrame()) * 10'000'000 / format_->nSamplesPerSec;
    header->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
  } else {
    header->PresentationTime.Time = 0;
  }
  AddPlayOffset(bytes);
  KsStreamPointerDelete(clone);
}

// A period is full: in the first clone (direct input) or in the scratch
// buffer, whose bytes go on into the clones in order.
void CaptureAudioPin::OnPeriod(EngineStream *stream) {
  if (!stream->IsRunning()) return;
  {
    QueuedSpinLockScope lock(lock_, LockLevel::AtDispatch);
    if (inputIsScratch_) {
      pendingBytes_ = minimumPeriod_ * BytesPerFrame();
      pendingAt_ = 0;
    } else if (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_)) {
      cloneFill_ = clone->OffsetOut.Remaining;
    }
    DrainScratch();
    ChooseInput();
  }
  TouchPositionTime();
  KsPinAttemptProcessing(pin_, TRUE);
}

// A running stream of an old record stops; Process starts it again in the
// new one with the next frame.
void CaptureAudioPin::OnFormatChange(EngineStream *, ULONG configurationId) {
  if (configurationId == record_.configurationId) return;
  StopStream();
  Format();
  KsPinAttemptProcessing(pin_, TRUE);
}

void CaptureAudioPin::OnStatus(EngineStream *, ULONG flags) {
  if ((flags & CoreTransport::StatusRestarted) != 0) {
    // Process stops the stream and starts it again; it is asked here, not
    // left to a period or the timer, neither of which may come.
    __atomic_store_n(&restart_, true, __ATOMIC_RELEASE);
    flags &= ~CoreTransport::StatusRestarted;
    KsPinAttemptProcessing(pin_, TRUE);
  }
  __atomic_or_fetch(&statusFlags_, flags, __ATOMIC_ACQ_REL);
}

void CaptureAudioPin::Format() {
  if (stream_ == nullptr || format_ == nullptr) return;
  engine_.GetCapabilities(&record_);
  minimumPeriod_ = engine_.GetMinPeriod();
  if (minimumPeriod_ == 0 || minimumPeriod_ * BytesPerFrame() > scratchBytes_) return;
  ULONG channels = std::min<ULONG>(channelCount_, format_->nChannels);
  Stream()->SetFormat(record_, minimumPeriod_, ClientMap(), 1, firstChannel_, channels);
}
