// A pin's frames and stream pointers. Each IOCTL_KS_READ_STREAM or
// IOCTL_KS_WRITE_STREAM carries an array of KSSTREAM_HEADERs, one frame
// each, in the pin's queue in order: a client keeps several frames in
// flight for the price of one request. The header array is captured into
// the request's own block at submission, and only that copy is checked and
// handed to the minidriver, so that the caller cannot change a frame's
// extent or data after the check; a completion that is no error copies it
// back over the caller's array, which so receives DataUsed and whatever
// else the minidriver set. Each frame's data is locked as an
// MDL (MmProbeAndLockPages in the caller's mode, so a user buffer outside
// the memory it shares with the kernel is refused). The leading edge walks
// the queue frame by frame, across requests; clones hold frames. A frame is
// done once the edge has left it and its last clone is deleted; the
// request completes with its last frame, with the status a stream pointer
// set on any of its frames.
//
// A request none of whose frames a stream pointer has reached yet is
// cancelable: it completes with STATUS_CANCELLED when it is cancelled, when
// the pin reaches STOP, and when the pin is cleaned up or closed. Once one
// of its frames is reached, it is the minidriver's until it completes.
#include <algorithm>
#include <cstring>
#include <memory>

#include <kernel/KsStreamHeaders.h>

#include "KsObjects.h"
#include "Runtime.h"

namespace Kernel::Ks {

namespace {

using FrameList = std::vector<FrameRecord *>;

// The pool block of a request of `count` frames: the request, its frames,
// the frames' MDLs, then the captured headers. Windows takes a frame's MDL
// from a lookaside list, not from pool; here the request's one block
// stands in for that.
SIZE_T RequestBytes(ULONG count) {
  return sizeof(RequestRecord) + SIZE_T{count} * (sizeof(FrameRecord) + sizeof(MDL) + sizeof(KSSTREAM_HEADER));
}
PMDL MdlsOf(RequestRecord &request) { return reinterpret_cast<PMDL>(request.Frames() + request.frameCount); }
PKSSTREAM_HEADER HeadersOf(RequestRecord &request) {
  return reinterpret_cast<PKSSTREAM_HEADER>(MdlsOf(request) + request.frameCount);
}
static_assert(sizeof(FrameRecord) % alignof(MDL) == 0);
static_assert(sizeof(MDL) % alignof(KSSTREAM_HEADER) == 0);

// Unlocks the request's frames, frees its block and completes its IRP: on
// a status that is no error the captured headers go back to the caller's
// array and are the information, on an error nothing is.
void CompleteRequest(RequestRecord *request) {
  PIRP irp = request->irp;
  FrameRecord *frames = request->Frames();
  for (ULONG i = 0; i < request->frameCount; ++i)
    if (frames[i].mdl != nullptr) MmUnlockPages(frames[i].mdl);
  NTSTATUS status = request->status;
  ULONG headerBytes = request->frameCount * sizeof(KSSTREAM_HEADER);
  if (!NT_ERROR(status)) std::memcpy(irp->UserBuffer, HeadersOf(*request), headerBytes);
  std::destroy_n(frames, request->frameCount);
  request->~RequestRecord();
  ExFreePoolWithTag(request, FrameTag);
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = NT_ERROR(status) ? 0 : headerBytes;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
}

// Outside the pin's lock: the frame is done; its request completes with
// its last frame.
void FinishFrame(FrameRecord *frame) {
  RequestRecord *request = frame->request;
  if (request->unfinished.fetch_sub(1, std::memory_order_acq_rel) == 1) CompleteRequest(request);
}

void FinishFrames(const FrameList &frames) {
  for (FrameRecord *frame : frames) FinishFrame(frame);
}

void SetOffsets(PinRecord &pin, KSSTREAM_POINTER &pointer, FrameRecord *frame) {
  pointer.StreamHeader = frame->header;
  ULONG in = pin.ks.DataFlow == KSPIN_DATAFLOW_IN ? frame->header->DataUsed : 0;
  pointer.OffsetIn = {{frame->data}, nullptr, in, in};
  pointer.OffsetOut = {{frame->data}, nullptr, frame->header->FrameExtent, frame->header->FrameExtent};
  pointer.Offset = pin.ks.DataFlow == KSPIN_DATAFLOW_IN ? &pointer.OffsetIn : &pointer.OffsetOut;
}

// Under the pin's lock: takes the request away from its cancel routine;
// false when the routine is already running, which then owns its frames.
bool TakeRequest(RequestRecord &request) {
  if (request.taken) return !request.cancelling;
  request.taken = true;
  if (IoSetCancelRoutine(request.irp, nullptr) != nullptr) return true;
  request.cancelling = true;
  return false;
}

// Under the pin's lock: the edge's frame is the first one left in the
// queue; reaching it ends its request's cancelability. The frames of a
// request whose cancel routine is already running are left to it.
FrameRecord *ReachEdgeFrame(PinRecord &pin) {
  while (!pin.ahead.empty()) {
    FrameRecord *front = pin.ahead.front();
    if (!TakeRequest(*front->request)) {
      std::erase_if(pin.ahead, [&](FrameRecord *f) { return f->request == front->request; });
      continue;
    }
    if (!front->reached) {
      front->reached = true;
      SetOffsets(pin, pin.edge, front);
    }
    return front;
  }
  return nullptr;
}

FrameRecord *EdgeFrame(PinRecord &pin) { return pin.edgeOnFrame ? pin.ahead.front() : nullptr; }

void PlaceEdge(PinRecord &pin) {
  FrameRecord *frame = ReachEdgeFrame(pin);
  pin.edgeOnFrame = frame != nullptr;
  if (frame == nullptr) pin.edge.StreamHeader = nullptr;
}

// The clone a pointer is; null for the leading edge or a pointer that is
// none of the stand-in's.
CloneRecord *CloneOf(PKSSTREAM_POINTER pointer) {
  PinRecord *pin = PinOf(pointer->Pin);
  if (pin == nullptr || pointer == &pin->edge) return nullptr;
  auto *clone = reinterpret_cast<CloneRecord *>(reinterpret_cast<UCHAR *>(pointer) - offsetof(CloneRecord, ks));
  return clone->magic == 0x6E6C436B ? clone : nullptr;
}

// Under the pin's lock: the frame a pointer is on, or null.
FrameRecord *FrameOf(PinRecord &pin, PKSSTREAM_POINTER pointer) {
  if (pointer == &pin.edge) return EdgeFrame(pin);
  CloneRecord *clone = CloneOf(pointer);
  return clone != nullptr ? clone->frame : nullptr;
}

void CancelRequest(PDEVICE_OBJECT, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  auto &pin = *static_cast<PinRecord *>(irp->Tail.Overlay.DriverContext[0]);
  auto *request = static_cast<RequestRecord *>(irp->Tail.Overlay.DriverContext[1]);
  KIRQL irql;
  KeAcquireSpinLock(&pin.lock, &irql);
  // Whoever took its frames off the queue first (ReachEdgeFrame,
  // DropFrames) found this routine running and left them to it; no stream
  // pointer is on any of them.
  std::erase_if(pin.ahead, [&](FrameRecord *f) { return f->request == request; });
  KeReleaseSpinLock(&pin.lock, irql);
  request->status = STATUS_CANCELLED;
  CompleteRequest(request);
}

// Each frame's data locked through its MDL; on a failure the frames locked
// so far are unlocked.
NTSTATUS LockFrames(RequestRecord &request, KPROCESSOR_MODE mode, bool read) {
  FrameRecord *frames = request.Frames();
  PMDL mdls = MdlsOf(request);
  NTSTATUS status = STATUS_SUCCESS;
  ULONG locked = 0;
  for (; locked < request.frameCount; ++locked) {
    FrameRecord &frame = frames[locked];
    PMDL mdl = new (&mdls[locked]) MDL{};
    MmInitializeMdl(mdl, frame.header->Data, frame.header->FrameExtent);
    try {
      MmProbeAndLockPages(mdl, mode, read ? IoWriteAccess : IoReadAccess);
    } catch (const NTSTATUS_EXCEPTION &e) {
      status = e.Status;
      break;
    }
    frame.mdl = mdl;
    frame.data = static_cast<PUCHAR>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority));
  }
  if (NT_SUCCESS(status)) return status;
  for (ULONG i = 0; i < locked; ++i) {
    MmUnlockPages(frames[i].mdl);
    frames[i].mdl = nullptr;
  }
  return status;
}

}  // namespace

NTSTATUS CheckStreamHeaders(const KSSTREAM_HEADER *headers, ULONG length, bool read) {
  if (headers == nullptr || length == 0 || length % sizeof(KSSTREAM_HEADER) != 0) return STATUS_INVALID_BUFFER_SIZE;
  ULONG count = length / sizeof(KSSTREAM_HEADER);
  for (ULONG i = 0; i < count; ++i)
    if (headers[i].Size != sizeof(KSSTREAM_HEADER)) return STATUS_INVALID_BUFFER_SIZE;
  for (ULONG i = 0; i < count; ++i) {
    const KSSTREAM_HEADER &header = headers[i];
    if (header.Data == nullptr || header.FrameExtent == 0 || (!read && header.DataUsed > header.FrameExtent))
      return STATUS_INVALID_PARAMETER;
  }
  return STATUS_SUCCESS;
}

NTSTATUS QueueRequest(PinRecord &pin, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  bool read = stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_KS_READ_STREAM;
  if (read != (pin.ks.DataFlow == KSPIN_DATAFLOW_OUT)) return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  const auto *callerHeaders = static_cast<const KSSTREAM_HEADER *>(irp->UserBuffer);
  ULONG length = stack->Parameters.DeviceIoControl.OutputBufferLength;
  ULONG count = length / sizeof(KSSTREAM_HEADER);
  if (callerHeaders == nullptr || count == 0 || length % sizeof(KSSTREAM_HEADER) != 0)
    return Complete(irp, STATUS_INVALID_BUFFER_SIZE);
  void *memory = ExAllocatePoolWithTag(NonPagedPoolNx, RequestBytes(count), FrameTag);
  if (memory == nullptr) return Complete(irp, STATUS_INSUFFICIENT_RESOURCES);
  auto *request = new (memory) RequestRecord{irp, count, count};
  PKSSTREAM_HEADER headers = HeadersOf(*request);
  std::memcpy(headers, callerHeaders, length);
  FrameRecord *frames = request->Frames();
  for (ULONG i = 0; i < count; ++i) {
    new (&frames[i]) FrameRecord{request, &headers[i], nullptr, nullptr};
    if (read) headers[i].DataUsed = 0;
  }
  NTSTATUS status = CheckStreamHeaders(headers, length, read);
  if (NT_SUCCESS(status)) status = LockFrames(*request, irp->RequestorMode, read);
  if (!NT_SUCCESS(status)) {
    std::destroy_n(frames, count);
    request->~RequestRecord();
    ExFreePoolWithTag(memory, FrameTag);
    return Complete(irp, status);
  }
  irp->Tail.Overlay.DriverContext[0] = &pin;
  irp->Tail.Overlay.DriverContext[1] = request;
  IoMarkIrpPending(irp);
  bool arrivedOnEmpty = false;
  {
    KIRQL irql;
    KeAcquireSpinLock(&pin.lock, &irql);
    bool refused = pin.cleanedUp;
    if (!refused) {
      IoSetCancelRoutine(irp, &CancelRequest);
      // Cancelled before the routine was set: it will not be called.
      refused = ReadBooleanAcquire(&irp->Cancel) && IoSetCancelRoutine(irp, nullptr) != nullptr;
    }
    if (!refused) {
      arrivedOnEmpty = pin.ahead.empty();
      for (ULONG i = 0; i < count; ++i) pin.ahead.push_back(&frames[i]);
    }
    KeReleaseSpinLock(&pin.lock, irql);
    if (refused) {
      request->status = STATUS_CANCELLED;
      CompleteRequest(request);
      return STATUS_PENDING;
    }
  }
  // As on Windows, on this thread unless the pin asks otherwise or Process
  // runs elsewhere.
  if (arrivedOnEmpty && !(pin.ks.Descriptor->Flags & KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING))
    KsPinAttemptProcessing(&pin.ks, FALSE);
  return STATUS_PENDING;
}

bool HasFrameAtEdge(PinRecord &pin) {
  KIRQL irql;
  KeAcquireSpinLock(&pin.lock, &irql);
  bool any = !pin.ahead.empty();
  KeReleaseSpinLock(&pin.lock, irql);
  return any;
}

void DropFrames(PinRecord &pin, NTSTATUS status) {
  FrameList finished;
  KIRQL irql;
  KeAcquireSpinLock(&pin.lock, &irql);
  for (FrameRecord *frame : pin.ahead) {
    RequestRecord &request = *frame->request;
    if (!TakeRequest(request)) continue;  // its cancel routine completes it
    frame->left = true;
    if (frame->clones != 0) {
      pin.behind.push_back(frame);
      continue;
    }
    request.status = status;
    finished.push_back(frame);
  }
  pin.ahead.clear();
  pin.edgeOnFrame = false;
  pin.edge.StreamHeader = nullptr;
  KeReleaseSpinLock(&pin.lock, irql);
  FinishFrames(finished);
}

void DropClones(PinRecord &pin) {
  FrameList finished;
  std::vector<CloneRecord *> clones;
  KIRQL irql;
  KeAcquireSpinLock(&pin.lock, &irql);
  clones.assign(pin.clones.begin(), pin.clones.end());
  pin.clones.clear();
  finished.swap(pin.behind);
  KeReleaseSpinLock(&pin.lock, irql);
  if (!clones.empty()) Runtime::Trace("pin closed while the minidriver held clones: their frames are cancelled");
  for (CloneRecord *clone : clones) {
    clone->magic = 0;
    ExFreePoolWithTag(clone, PointerTag);
  }
  for (FrameRecord *frame : finished) frame->request->status = STATUS_CANCELLED;
  FinishFrames(finished);
}

}  // namespace Kernel::Ks

using namespace Kernel::Ks;

extern "C" {

PKSSTREAM_POINTER KsPinGetLeadingEdgeStreamPointer(PKSPIN ksPin, KSSTREAM_POINTER_STATE) {
  PinRecord &pin = *PinOf(ksPin);
  KIRQL irql;
  KeAcquireSpinLock(&pin.lock, &irql);
  if (!pin.edgeOnFrame) PlaceEdge(pin);
  bool onFrame = pin.edgeOnFrame;
  KeReleaseSpinLock(&pin.lock, irql);
  return onFrame ? &pin.edge : nullptr;
}

NTSTATUS KsStreamPointerClone(PKSSTREAM_POINTER pointer, PFNKSSTREAMPOINTER, ULONG contextSize,
                              PKSSTREAM_POINTER *out) {
  PinRecord &pin = *PinOf(pointer->Pin);
  void *memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(CloneRecord) + contextSize, PointerTag);
  if (memory == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  auto *clone = new (memory) CloneRecord();
  KIRQL irql;
  KeAcquireSpinLock(&pin.lock, &irql);
  FrameRecord *frame = FrameOf(pin, pointer);
  if (frame != nullptr) {
    clone->pin = &pin;
    clone->frame = frame;
    clone->ks = *pointer;
    clone->ks.Offset = pointer->Offset == &pointer->OffsetIn ? &clone->ks.OffsetIn : &clone->ks.OffsetOut;
    clone->ks.Context = contextSize != 0 ? clone + 1 : nullptr;
    ++frame->clones;
    pin.clones.push_back(clone);
  }
  KeReleaseSpinLock(&pin.lock, irql);
  if (frame == nullptr) {
    ExFreePoolWithTag(memory, PointerTag);
    return STATUS_DEVICE_NOT_READY;
  }
  if (contextSize != 0) std::memset(static_cast<void *>(clone + 1), 0, contextSize);
  *out = &clone->ks;
  return STATUS_SUCCESS;
}

NTSTATUS KsStreamPointerAdvanceOffsets(PKSSTREAM_POINTER pointer, ULONG inUsed, ULONG outUsed, BOOLEAN eject) {
  PinRecord &pin = *PinOf(pointer->Pin);
  FrameRecord *done = nullptr;  // at most the edge's frame
  NTSTATUS status = STATUS_SUCCESS;
  KIRQL irql;
  KeAcquireSpinLock(&pin.lock, &irql);
  FrameRecord *frame = FrameOf(pin, pointer);
  if (frame == nullptr) {
    KeReleaseSpinLock(&pin.lock, irql);
    return STATUS_DEVICE_NOT_READY;
  }
  inUsed = std::min(inUsed, pointer->OffsetIn.Remaining);
  outUsed = std::min(outUsed, pointer->OffsetOut.Remaining);
  pointer->OffsetIn.Data += inUsed;
  pointer->OffsetIn.Remaining -= inUsed;
  pointer->OffsetOut.Data += outUsed;
  pointer->OffsetOut.Remaining -= outUsed;
  if (pin.ks.DataFlow == KSPIN_DATAFLOW_OUT)
    frame->header->DataUsed = pointer->OffsetOut.Count - pointer->OffsetOut.Remaining;
  // The edge leaves a frame at the end of its data; a clone stays on its.
  if (pointer == &pin.edge && (eject || pointer->Offset->Remaining == 0)) {
    pin.ahead.pop_front();
    frame->left = true;
    if (frame->clones == 0)
      done = frame;
    else
      pin.behind.push_back(frame);
    PlaceEdge(pin);
    if (!pin.edgeOnFrame) status = STATUS_DEVICE_NOT_READY;
  }
  KeReleaseSpinLock(&pin.lock, irql);
  if (done != nullptr) FinishFrame(done);
  return status;
}

void KsStreamPointerUnlock(PKSSTREAM_POINTER pointer, BOOLEAN eject) {
  if (eject) KsStreamPointerAdvanceOffsets(pointer, 0, 0, TRUE);
}

void KsStreamPointerDelete(PKSSTREAM_POINTER pointer) {
  CloneRecord *clone = CloneOf(pointer);
  if (clone == nullptr) return;  // the leading edge: nothing to delete
  PinRecord &pin = *clone->pin;
  FrameRecord *frame = clone->frame;
  bool finish = false;
  KIRQL irql;
  KeAcquireSpinLock(&pin.lock, &irql);
  std::erase(pin.clones, clone);
  if (--frame->clones == 0 && frame->left) {
    std::erase(pin.behind, frame);
    finish = true;
  }
  KeReleaseSpinLock(&pin.lock, irql);
  clone->magic = 0;
  ExFreePoolWithTag(clone, PointerTag);
  if (finish) FinishFrame(frame);
}

PKSSTREAM_POINTER KsPinGetFirstCloneStreamPointer(PKSPIN ksPin) {
  PinRecord &pin = *PinOf(ksPin);
  KIRQL irql;
  KeAcquireSpinLock(&pin.lock, &irql);
  PKSSTREAM_POINTER first = pin.clones.empty() ? nullptr : &pin.clones.front()->ks;
  KeReleaseSpinLock(&pin.lock, irql);
  return first;
}

PKSSTREAM_POINTER KsStreamPointerGetNextClone(PKSSTREAM_POINTER pointer) {
  CloneRecord *clone = CloneOf(pointer);
  if (clone == nullptr) return nullptr;
  PinRecord &pin = *clone->pin;
  KIRQL irql;
  KeAcquireSpinLock(&pin.lock, &irql);
  auto it = std::find(pin.clones.begin(), pin.clones.end(), clone);
  PKSSTREAM_POINTER next = it == pin.clones.end() || ++it == pin.clones.end() ? nullptr : &(*it)->ks;
  KeReleaseSpinLock(&pin.lock, irql);
  return next;
}

void KsStreamPointerSetStatusCode(PKSSTREAM_POINTER pointer, NTSTATUS status) {
  PinRecord &pin = *PinOf(pointer->Pin);
  KIRQL irql;
  KeAcquireSpinLock(&pin.lock, &irql);
  if (FrameRecord *frame = FrameOf(pin, pointer)) frame->request->status = status;
  KeReleaseSpinLock(&pin.lock, irql);
}

}  // extern "C"
