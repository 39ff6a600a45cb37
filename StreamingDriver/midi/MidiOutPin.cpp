#include <winerror.h>

#include "DeviceContext.h"
#include "KernelTime.h"
#include "MidiEngine.h"
#include "MidiFilterDescriptorSet.h"
#include "MidiPins.h"
#include "QueuedSpinLock.h"

const KSPIN_DISPATCH MidiOutPin::Dispatch = {&Create,         &Close,  &Process, nullptr, &SetDataFormat,
                                             &SetDeviceState, nullptr, nullptr,  nullptr, nullptr};

NTSTATUS MidiOutPin::Create(PKSPIN pin, PIRP) {
  PKSFILTERFACTORY factory = KsFilterGetParentFilterFactory(KsPinGetParentFilter(pin));
  return Construct<MidiOutPin>(pin, static_cast<MidiFilterDescriptorSet *>(factory->Context)->outputPort);
}

NTSTATUS MidiOutPin::Close(PKSPIN pin, PIRP) { return Destruct(pin); }

MidiOutStream *MidiOutPin::Stream() const { return static_cast<MidiOutStream *>(stream_); }

MidiStreamNode *MidiOutPin::CreateStream() { return engine_.CreateOutStream(this, port_); }

// The codec hands back what it still read from the pin's frames before the
// stream goes.
void MidiOutPin::FreeStream(MidiStreamNode *stream) { engine_.DestroyOutStream(static_cast<MidiOutStream *>(stream)); }

void MidiOutPin::StopRunning() {
  MidiOutStream *stream;
  {
    QueuedSpinLockScope lock(lock_, LockLevel::Raise);
    stream = Stream();
  }
  if (stream != nullptr) engine_.StopOutStream(stream);
}

void MidiOutPin::Release(PKSSTREAM_POINTER clone) {
  auto &hold = *static_cast<Hold *>(clone->Context);
  if (--hold.references == 0) KsStreamPointerDelete(clone);
}

// Frames the codec still reads stay held until it hands them back, or
// until the stream is gone (STOP, Close): completing them earlier would free
// memory the codec reads.
void MidiOutPin::CompleteFrames(bool stopping) {
  if (!stopping) return;
  if (walking_ != nullptr) {
    // The frame half walked leaves the edge with its clone.
    if (PKSSTREAM_POINTER edge = KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED))
      KsStreamPointerUnlock(edge, TRUE);
    walking_ = nullptr;
  }
  resumeOffset_ = 0;
  resumeDelay_ = 0;
  bool gone = DeviceGone();
  while (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_)) {
    if (gone) KsStreamPointerSetStatusCode(clone, STATUS_DEVICE_NOT_CONNECTED);
    KsStreamPointerDelete(clone);
  }
}

void MidiOutPin::OnBufferReturned(MidiStreamNode *, const UCHAR *buffer) {
  QueuedSpinLockScope lock(lock_, LockLevel::Raise);
  // The buffer being sent holds no reference yet: Send takes none for it.
  if (buffer == __atomic_load_n(&sending_, __ATOMIC_ACQUIRE)) {
    __atomic_store_n(&returnedWhileSending_, true, __ATOMIC_RELEASE);
    return;
  }
  for (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin_); clone != nullptr;
       clone = KsStreamPointerGetNextClone(clone)) {
    const UCHAR *data = clone->OffsetIn.Data;
    if (buffer >= data && buffer < data + clone->OffsetIn.Count) {
      Release(clone);
      return;
    }
  }
}

// The walk's clone holds one more reference for each buffer the codec keeps
// reading (it answers 1) and has not handed back by the time it answers;
// the walk's own reference keeps the clone meanwhile. A message the codec
// copies, the common case, costs no pin lock: sending_ is published before
// the codec can see the buffer (its lock orders the two), so a hand-back
// during the call finds it and takes no reference.
bool MidiOutPin::Send(MidiOutStream *stream, ULONGLONG time, const MidiFrameWalk::Event &event) {
  __atomic_store_n(&returnedWhileSending_, false, __ATOMIC_RELAXED);
  __atomic_store_n(&sending_, event.bytes, __ATOMIC_RELEASE);
  stream->SetData(time, event.bytes, event.length);
  HRESULT result = engine_.SendOutput(stream);
  if (result == E_PENDING) {
    // A port configuration changed while the stream did not run: it takes
    // the one in force and tries once more.
    MidiPortRecord record;
    engine_.GetPortConfig(&record);
    if (stream->configurationId != static_cast<LONG>(record.id)) {
      stream->configurationId = static_cast<LONG>(record.id);
      result = engine_.SendOutput(stream);
    }
  }
  if (result != 1) {
    __atomic_store_n(&sending_, static_cast<const UCHAR *>(nullptr), __ATOMIC_RELEASE);
    return SUCCEEDED(result);
  }
  QueuedSpinLockScope lock(lock_, LockLevel::Raise);
  __atomic_store_n(&sending_, static_cast<const UCHAR *>(nullptr), __ATOMIC_RELEASE);
  if (!__atomic_load_n(&returnedWhileSending_, __ATOMIC_ACQUIRE)) ++static_cast<Hold *>(walking_->Context)->references;
  return true;
}

// At most kFramesPerProcess frames a call: a writer that queues the next
// frame as each completes would otherwise keep one DPC running for as long
// as it writes. The rest go on the pin's DPC, behind the DPCs queued
// meanwhile.
NTSTATUS MidiOutPin::ProcessFrames() {
  if (DeviceGone()) return STATUS_DEVICE_NOT_CONNECTED;
  MidiOutStream *stream;
  {
    QueuedSpinLockScope lock(lock_, LockLevel::Raise);
    stream = Stream();
  }
  if (stream == nullptr) return STATUS_SUCCESS;
  for (ULONG done = 0;; ++done) {
    PKSSTREAM_POINTER edge = KsPinGetLeadingEdgeStreamPointer(pin_, KSSTREAM_POINTER_STATE_LOCKED);
    if (edge == nullptr) break;
    if (done == kFramesPerProcess) {
      KsStreamPointerUnlock(edge, FALSE);
      KsPinAttemptProcessing(pin_, TRUE);
      break;
    }
    const KSSTREAM_HEADER &frame = *edge->StreamHeader;
    if (walking_ == nullptr) {
      QueuedSpinLockScope lock(lock_, LockLevel::Raise);
      PKSSTREAM_POINTER clone = nullptr;
      if (!NT_SUCCESS(KsStreamPointerClone(edge, nullptr, sizeof(Hold), &clone))) return STATUS_PENDING;
      static_cast<Hold *>(clone->Context)->references = 1;
      walking_ = clone;
      resumeOffset_ = 0;
      resumeDelay_ = 0;
    }
    ULONGLONG base = (frame.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_TIMEVALID) != 0
                         ? static_cast<ULONGLONG>(frame.PresentationTime.Time)
                         : QueryTime100ns();
    // The frame's data as the kernel maps it: its used bytes.
    MidiFrameWalk walk(kind_, edge->OffsetIn.Data, edge->OffsetIn.Count, resumeOffset_, resumeDelay_);
    MidiFrameWalk::Event event;
    for (;;) {
      ULONG at = walk.Offset();
      ULONGLONG delay = walk.Delay();
      if (!walk.Next(&event)) break;
      if (!Send(stream, base + event.delay, event)) {
        resumeOffset_ = at;
        resumeDelay_ = delay;
        return STATUS_PENDING;
      }
    }
    PKSSTREAM_POINTER clone = walking_;
    KsStreamPointerUnlock(edge, TRUE);
    QueuedSpinLockScope lock(lock_, LockLevel::Raise);
    walking_ = nullptr;
    Release(clone);
  }
  return STATUS_SUCCESS;
}

NTSTATUS MidiOutPin::Process(PKSPIN pin) { return static_cast<MidiOutPin *>(Of(pin))->ProcessFrames(); }
