// A pin's frames and stream pointers. Each IOCTL_KS_READ_STREAM or
// IOCTL_KS_WRITE_STREAM is one frame: its data is locked as an MDL
// (MmProbeAndLockPages in the caller's mode, so a user buffer outside the
// memory it shares with the kernel is refused), and it waits in the pin's
// queue. The leading edge walks the queue; clones hold frames. A frame
// completes once the edge has left it and its last clone is deleted, with
// the status a stream pointer set on it.
//
// A frame no stream pointer has reached yet is cancelable: it completes
// with STATUS_CANCELLED when its request is cancelled, when the pin reaches
// STOP, and when the pin is cleaned up or closed. Once reached, it is the minidriver's until it
// completes.
#include <algorithm>
#include <cstring>

#include "KsObjects.h"
#include "Runtime.h"

namespace Kernel::Ks {

namespace {

using FrameList = std::vector<FrameRecord *>;

void FinishFrame(FrameRecord *frame) {
  PIRP irp = frame->irp;
  if (frame->mdl != nullptr) {
    MmUnlockPages(frame->mdl);
    IoFreeMdl(frame->mdl);
  }
  NTSTATUS status = frame->status;
  frame->~FrameRecord();
  ExFreePoolWithTag(frame, FrameTag);
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = NT_ERROR(status) ? 0 : sizeof(KSSTREAM_HEADER);
  IoCompleteRequest(irp, IO_NO_INCREMENT);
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

// Under the pin's lock: the edge's frame is the first one left in the
// queue; reaching it ends its cancelability. A frame whose cancel routine
// is already running is left to it.
FrameRecord *ReachEdgeFrame(PinRecord &pin) {
  while (!pin.ahead.empty()) {
    FrameRecord *front = pin.ahead.front();
    if (front->taken) return front;
    if (IoSetCancelRoutine(front->irp, nullptr) != nullptr) {
      front->taken = true;
      SetOffsets(pin, pin.edge, front);
      return front;
    }
    pin.ahead.erase(pin.ahead.begin());
    front->taken = true;  // the cancel routine finds it gone and completes it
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

void CancelFrame(PDEVICE_OBJECT, PIRP irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  auto &pin = *static_cast<PinRecord *>(irp->Tail.Overlay.DriverContext[0]);
  FrameRecord *found = nullptr;
  KIRQL irql;
  KeAcquireSpinLock(&pin.lock, &irql);
  auto it = std::find_if(pin.ahead.begin(), pin.ahead.end(), [&](FrameRecord *f) { return f->irp == irp; });
  if (it != pin.ahead.end()) {
    found = *it;
    pin.ahead.erase(it);
  }
  KeReleaseSpinLock(&pin.lock, irql);
  // Not in the queue: whoever took it off (ReachEdgeFrame, DropFrames)
  // found the routine running and left the completion to it; it is still
  // ours to finish.
  if (found == nullptr) found = static_cast<FrameRecord *>(irp->Tail.Overlay.DriverContext[1]);
  found->status = STATUS_CANCELLED;
  FinishFrame(found);
}

}  // namespace

NTSTATUS QueueFrame(PinRecord &pin, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  bool read = stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_KS_READ_STREAM;
  if (read != (pin.ks.DataFlow == KSPIN_DATAFLOW_OUT)) return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  auto *header = static_cast<PKSSTREAM_HEADER>(irp->UserBuffer);
  // One header per request.
  if (header == nullptr || stack->Parameters.DeviceIoControl.OutputBufferLength != sizeof(KSSTREAM_HEADER) ||
      header->Size != sizeof(KSSTREAM_HEADER))
    return Complete(irp, STATUS_INVALID_BUFFER_SIZE);
  if (header->Data == nullptr || header->FrameExtent == 0 || (!read && header->DataUsed > header->FrameExtent))
    return Complete(irp, STATUS_INVALID_PARAMETER);
  if (read) header->DataUsed = 0;
  PMDL mdl = IoAllocateMdl(header->Data, header->FrameExtent, FALSE, FALSE, nullptr);
  if (mdl == nullptr) return Complete(irp, STATUS_INSUFFICIENT_RESOURCES);
  try {
    MmProbeAndLockPages(mdl, irp->RequestorMode, read ? IoWriteAccess : IoReadAccess);
  } catch (const NTSTATUS_EXCEPTION &e) {
    IoFreeMdl(mdl);
    return Complete(irp, e.Status);
  }
  void *memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(FrameRecord), FrameTag);
  if (memory == nullptr) {
    MmUnlockPages(mdl);
    IoFreeMdl(mdl);
    return Complete(irp, STATUS_INSUFFICIENT_RESOURCES);
  }
  auto *frame = new (memory) FrameRecord();
  frame->irp = irp;
  frame->header = header;
  frame->mdl = mdl;
  frame->data = static_cast<PUCHAR>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority));
  irp->Tail.Overlay.DriverContext[0] = &pin;
  irp->Tail.Overlay.DriverContext[1] = frame;
  IoMarkIrpPending(irp);
  bool arrivedOnEmpty = false;
  {
    KIRQL irql;
    KeAcquireSpinLock(&pin.lock, &irql);
    bool refused = pin.cleanedUp;
    if (!refused) {
      IoSetCancelRoutine(irp, &CancelFrame);
      // Cancelled before the routine was set: it will not be called.
      refused = ReadBooleanAcquire(&irp->Cancel) && IoSetCancelRoutine(irp, nullptr) != nullptr;
    }
    if (refused) {
      frame->status = STATUS_CANCELLED;
    } else {
      arrivedOnEmpty = pin.ahead.empty();
      pin.ahead.push_back(frame);
    }
    KeReleaseSpinLock(&pin.lock, irql);
    if (refused) {
      FinishFrame(frame);
      return STATUS_PENDING;
    }
  }
  if (arrivedOnEmpty && !(pin.ks.Descriptor->Flags & KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING))
    KsPinAttemptProcessing(&pin.ks, TRUE);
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
    frame->left = true;
    if (frame->clones != 0) {
      pin.behind.push_back(frame);
      continue;
    }
    if (!frame->taken && IoSetCancelRoutine(frame->irp, nullptr) == nullptr) {
      frame->taken = true;  // its cancel routine finishes it
      continue;
    }
    frame->status = status;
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
  for (FrameRecord *frame : finished) frame->status = STATUS_CANCELLED;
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
  FrameList finished;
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
    pin.ahead.erase(pin.ahead.begin());
    frame->left = true;
    if (frame->clones == 0)
      finished.push_back(frame);
    else
      pin.behind.push_back(frame);
    PlaceEdge(pin);
    if (!pin.edgeOnFrame) status = STATUS_DEVICE_NOT_READY;
  }
  KeReleaseSpinLock(&pin.lock, irql);
  FinishFrames(finished);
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
  if (FrameRecord *frame = FrameOf(pin, pointer)) frame->status = status;
  KeReleaseSpinLock(&pin.lock, irql);
}

}  // extern "C"
