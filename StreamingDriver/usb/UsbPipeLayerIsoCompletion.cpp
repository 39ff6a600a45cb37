// Isochronous streaming, completion side: the master's and the followers'
// completion routines, slot sizing once per cycle, timing (first-cycle
// correction, underrun, capture callback delay), packing of the IN packets
// and the callbacks to the device core. All at DISPATCH_LEVEL.
#include <algorithm>
#include <cstring>

#include "KernelTime.h"
#include "QueuedSpinLock.h"
#include "UsbPipeLayer.h"

namespace {

constexpr LONG LagWindowLength = 300'000;
constexpr KPRIORITY CompletionBoost = 8;

// Statuses after which a transfer is never resubmitted.
bool IsTerminal(NTSTATUS r) {
  switch (static_cast<ULONG>(r)) {
    case 0xC0000120:  // STATUS_CANCELLED
    case 0xC0000001:
    case 0xC0000005:
    case 0xC0007000:  // USBD_STATUS_DEVICE_GONE
    case 0xC000009D:  // STATUS_DEVICE_NOT_CONNECTED
    case 0x80000300:  // USBD_STATUS_INVALID_PARAMETER
    case 0x80000600:  // USBD_STATUS_INVALID_PIPE_HANDLE: not an isochronous pipe
      return true;
    default:
      return false;
  }
}

// A completion routine's context is only used when it names the completing
// IRP's own transfer.
IsoTransfer *TransferOf(PIRP irp, PVOID context) {
  auto *t = static_cast<IsoTransfer *>(context);
  return t != nullptr && t->irp == irp && t->pipe != nullptr && t->pipe->layer != nullptr ? t : nullptr;
}

}  // namespace

NTSTATUS UsbPipeLayer::OnIsoComplete(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  if (IsoTransfer *t = TransferOf(irp, context)) t->pipe->layer->CompleteMaster(t);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS UsbPipeLayer::OnIsoCompleteUntimed(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  if (IsoTransfer *t = TransferOf(irp, context)) t->pipe->layer->CompleteFollower(t);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

void UsbPipeLayer::EndTransfer(UsbPipe *pipe) {
  if (InterlockedDecrement(&pipe->outstanding) == 0) KeSetEvent(&pipe->doneEvent, IO_NO_INCREMENT, FALSE);
  owner_->ReleaseRemoveLock();
}

void UsbPipeLayer::CompleteMaster(IsoTransfer *t) {
  UsbPipe *pipe = t->pipe;
  ULONG s = t->slot;
  ++pipe->completionsPerSlot[s];
  WriteRelease64(&lastCompletionTime_, static_cast<LONG64>(QueryTime100ns()));
  NTSTATUS r = ParseIsoCompletion(t);
  // Once streaming is off nothing is resubmitted, whatever the status: stop
  // waits for the transfers in flight and then frees them.
  if (IsTerminal(r) || !ReadBooleanAcquire(&isoStreaming_)) {
    EndTransferIrp(t->irp, t->cancelHolds);
    EndTransfer(pipe);
  } else if (t->urb != nullptr && ReadAcquire(&pipe->outstanding) > 0) {
    AdvanceSlot(t);
    if (t->firstCycle) StartFollowers(t);
    t->firstCycle = false;
    t->startFrame = slots_[s].startFrame;
    BuildIsoUrb(t);
    if (NT_SUCCESS(SubmitIsoTransfer(t, &UsbPipeLayer::OnIsoComplete, true))) {
      owner_->ReleaseRemoveLock();
    } else {
      EndTransferIrp(t->irp, t->cancelHolds);
      EndTransfer(pipe);
    }
  }
  KeSetEvent(&completionEvent_, CompletionBoost, FALSE);
}

// The followers start at the master's first completions, slot by slot; after
// a late start all of their slots start at once.
void UsbPipeLayer::StartFollowers(IsoTransfer *master) {
  UsbPipe *pipe = master->pipe;
  ULONG s = master->slot;
  if (lateStart_ && s != urbCount_ - 2) return;
  for (ULONG i = 0; i < pipeCount_; ++i) {
    UsbPipe *q = pipes_[i];
    if (q == nullptr || q == pipe || !q->format.hasFormat) continue;
    ULONG first = lateStart_ ? 0 : s;
    ULONG last = lateStart_ ? urbCount_ : s + 1;
    ULONG f0 = 0;
    for (ULONG u = first; u < last; ++u) {
      IsoTransfer *t = CreateIsoTransfer(q, u);
      if (t == nullptr) continue;
      q->completionsPerSlot[u] = pipe->completionsPerSlot[u];
      if (lateStart_ && u == 0) f0 = t->startFrame;
      if (lateStart_ && u > urbCount_ - 2) {
        t->startFrame = u + f0;
        ++q->completionsPerSlot[u];
      }
      BuildIsoUrb(t);
      if (!NT_SUCCESS(SubmitIsoTransfer(t, &UsbPipeLayer::OnIsoCompleteUntimed, false))) {
        q->transfers[u] = nullptr;
        FreeIsoTransfer(t);
      }
    }
  }
}

void UsbPipeLayer::CompleteFollower(IsoTransfer *t) {
  UsbPipe *pipe = t->pipe;
  ULONG s = t->slot;
  ++pipe->completionsPerSlot[s];
  NTSTATUS r = ParseIsoCompletion(t);
  pipe->transfers[s] = nullptr;
  // The next transfer of the slot goes out before this one is counted off,
  // so the count never touches 0 (and signals stop) while streaming runs.
  // Only a completion that sends the slot's next transfer sizes it: one that
  // ends its transfer (an unplug completes them on the unplugging thread)
  // would rewrite the slot under the master's completion on the bus's.
  if (!IsTerminal(r) && ReadBooleanAcquire(&isoStreaming_)) {
    AdvanceSlot(t);
    if (IsoTransfer *next = CreateIsoTransfer(pipe, s)) {
      BuildIsoUrb(next);
      if (!NT_SUCCESS(SubmitIsoTransfer(next, &UsbPipeLayer::OnIsoCompleteUntimed, false))) {
        pipe->transfers[s] = nullptr;
        FreeIsoTransfer(next);
      }
    }
  }
  FreeIsoTransfer(t);
  EndTransfer(pipe);
}

void UsbPipeLayer::AdvanceSlot(IsoTransfer *t) {
  UsbPipe *pipe = t->pipe;
  UrbSlot &slot = slots_[t->slot];
  QueuedSpinLockScope lock(ringLock_, LockLevel::AtDispatch);
  ULONG c = pipe->completionsPerSlot[t->slot];
  if (c <= slot.generation) return;
  slot.generation = c;
  ULONG finished = t->urb->UrbIsochronousTransfer.NumberOfPackets / packetsPerFrame_;
  ULONG inFlight = framesInFlight_;
  ULONG frames = ComputePacketSizes(t->slot);
  framesInFlight_ = inFlight - finished + frames;
  slot.previousTotal = slot.latestTotal;
  slot.latestTotal = slot.totalSamples;
  t->startFrame = t->urb->UrbIsochronousTransfer.StartFrame;
  slot.startFrame = t->startFrame + inFlight;
}

NTSTATUS UsbPipeLayer::ParseIsoCompletion(IsoTransfer *t) {
  if (t->irp == nullptr || t->urb == nullptr || t->pipe == nullptr) return STATUS_UNSUCCESSFUL;
  UsbPipe *pipe = t->pipe;
  NTSTATUS r = t->irp->IoStatus.Status;
  ULONG trouble = pipe->IsIn() ? StatusInTrouble : StatusOutTrouble;
  auto &iso = t->urb->UrbIsochronousTransfer;
  USBD_STATUS usbd = iso.Hdr.Status;
  if (!NT_SUCCESS(r) && ReadBooleanAcquire(&isoStreaming_)) RaiseStatus(trouble);
  if (usbd == USBD_STATUS_DEVICE_GONE || r == STATUS_DEVICE_NOT_CONNECTED) WriteBooleanRelease(&isoStreaming_, FALSE);
  if (USBD_ERROR(usbd)) {
    if (usbd == USBD_STATUS_CANCELED) return r;
    RaiseStatus(trouble);
    if (r != STATUS_DEVICE_NOT_CONNECTED) r = static_cast<NTSTATUS>(usbd);
  }
  ULONG frames = iso.NumberOfPackets / packetsPerFrame_;
  if (ReadBooleanAcquire(&isoStreaming_) && !CheckTiming(t, frames)) return r;
  if (pipe->IsIn()) return PackInData(t, r);
  FinishOutData(t);
  return r;
}

// False on an underrun: streaming stops and the device core is asked for a
// restart.
bool UsbPipeLayer::CheckTiming(IsoTransfer *t, ULONG frames) {
  UsbPipe *pipe = t->pipe;
  auto &iso = t->urb->UrbIsochronousTransfer;
  ULONG current = 0;
  bool known = NT_SUCCESS(GetCurrentFrame(&current));
  LONG lag = static_cast<LONG>(current - iso.StartFrame - frames + 1);
  if (t->firstCycle) {
    if (firstCompletionPending_) {
      // A negative first lag seeds the delay as 0, like a negative stored one.
      if (known && captureDelay_ == 0) captureDelay_ = std::max<LONG>(lag, 0);
      if (!known || lag == 1)
        correction_ = 0;
      else if (lag < 1)
        lateStart_ = true, correction_ = lag - 1;
      else
        correction_ = lag - 1 + static_cast<LONG>(millisecondsPerUrb_ * urbCount_);
      firstCompletionPending_ = false;
    }
    iso.StartFrame += static_cast<ULONG>(correction_);
    if (t->startFrame != 0xFFFFFFFF) t->startFrame += static_cast<ULONG>(correction_);
    return true;
  }
  if (!known || !(pipe->IsIn() || inStreamCount_ == 0)) return true;
  ULONG next = pipe->completionsPerSlot[t->slot] > slots_[t->slot].generation ? framesInFlight_ + t->startFrame
                                                                              : slots_[t->slot].startFrame;
  if (static_cast<LONG>(next - (current + 2)) < 0) {
    WriteBooleanRelease(&isoStreaming_, FALSE);
    if (restart_ != nullptr) restart_(restartContext_);
    RaiseStatus(StatusUnderrun);
    return false;
  }
  if (pipe->master) UpdateLagStatistics(lag, frames);
  return true;
}

// The delay rises at once to a larger lag and falls to the window's maximum
// only after a full window without a larger one.
void UsbPipeLayer::UpdateLagStatistics(LONG lag, ULONG frames) {
  windowCounter_ += static_cast<LONG>(frames);
  if (windowCounter_ < 0) return;
  if (lag > captureDelay_) {
    captureDelay_ = lag;
    windowCounter_ = 0;
    windowMaximum_ = 1;
    return;
  }
  windowMaximum_ = std::max(windowMaximum_, lag);
  if (windowCounter_ >= LagWindowLength) {
    if (windowMaximum_ < captureDelay_) captureDelay_ = windowMaximum_;
    windowCounter_ = 0;
    windowMaximum_ = 1;
  }
}

// The samples of the OUT URB of the same cycle as the slot's URB that just
// finished on `pipe`.
ULONG UsbPipeLayer::MatchingOutSamples(const UsbPipe *pipe, ULONG s) {
  QueuedSpinLockScope lock(ringLock_, LockLevel::AtDispatch);
  return pipe->completionsPerSlot[s] > slots_[s].generation ? slots_[s].latestTotal : slots_[s].previousTotal;
}

NTSTATUS UsbPipeLayer::PackInData(IsoTransfer *t, NTSTATUS r) {
  UsbPipe *pipe = t->pipe;
  auto &iso = t->urb->UrbIsochronousTransfer;
  ULONG frameBytes = pipe->format.channels * pipe->format.subframeSize;
  if (frameBytes == 0) return r;
  ULONG packets = iso.NumberOfPackets;
  // The packet-size ring and the rates are shared with the slot's advance,
  // with a clock change and with completions of other transfers, which an
  // unplug delivers on other threads: all under the ring's lock.
  bool record;
  ULONG n;
  {
    QueuedSpinLockScope lock(ringLock_, LockLevel::AtDispatch);
    record = packets > 0 && IsTimingMaster(pipe) && followMode_ == 1 &&
             static_cast<LONG>(ringWrite_ - ringRead_) < static_cast<LONG>(PacketRingSize - 1 - maxPacketsPerUrb_);
    n = sampleRate_ / packetsPerSecond_;
  }
  // Silence never reaches past the bytes the URB was given.
  ULONG capacity = packets * pipe->info.MaximumPacketSize;
  auto *data = static_cast<PUCHAR>(pipe->transferBuffers[t->slot]);
  ULONG o = 0;
  bool anyEmpty = false;
  for (ULONG i = 0; i < packets; ++i) {
    USBD_ISO_PACKET_DESCRIPTOR &p = iso.IsoPacket[i];
    ULONG length = p.Length;
    if (USBD_ERROR(p.Status)) {
      if (p.Status == USBD_STATUS_BAD_START_FRAME) r = static_cast<NTSTATUS>(USBD_STATUS_BAD_START_FRAME);
      length = 0;
    }
    length = std::min(length, capacity - std::min(capacity, p.Offset));
    ULONG bytes = length;
    if (length == 0) {
      anyEmpty = true;
      ULONG m;
      {
        QueuedSpinLockScope lock(ringLock_, LockLevel::AtDispatch);
        m = FractionalStep(n);
      }
      bytes = std::min(m * frameBytes, (capacity - o) / frameBytes * frameBytes);
      std::memset(data + o, 0, bytes);
    } else if (p.Offset != o) {
      std::memmove(data + o, data + p.Offset, length);
    }
    o += bytes;
    if (record) {
      QueuedSpinLockScope lock(ringLock_, LockLevel::AtDispatch);
      SHORT samples = static_cast<SHORT>(length / frameBytes);
      if (ringCount_ == PacketRingSize - 1)
        ringSum_ -= static_cast<USHORT>(packetRing_[(ringWrite_ - ringCount_) % PacketRingSize]);
      else
        ++ringCount_;
      packetRing_[ringWrite_++ % PacketRingSize] = samples;
      ringSum_ += static_cast<USHORT>(samples);
    }
  }
  if (anyEmpty) {
    RaiseStatus(StatusInTrouble);
  } else {
    QueuedSpinLockScope lock(ringLock_, LockLevel::AtDispatch);
    measuredRate_ = followMode_ == 1 && ringCount_ > 0 ? ringSum_ * packetsPerSecond_ / ringCount_ : sampleRate_;
    // The remainder of the rate the packet sizes are taken from, so a device
    // slower than nominal gives a small remainder rather than a wrapped one.
    fraction_ = measuredRate_ % packetsPerSecond_;
  }
  if (!ReadBooleanAcquire(&isoStreaming_) || t->firstCycle) return r;
  ULONG samples = o / frameBytes;
  ULONG outSamples = FindOutPipe() != nullptr ? MatchingOutSamples(pipe, t->slot) : samples;
  if (pipe->master) samplePosition_ += samples;
  ULONG flags = TakeStatus();
  if (inData_ != nullptr)
    inData_(inContext_, iso.StartFrame, samples, StreamIndex(pipe), data, flags, outSamples, captureDelay_);
  return r;
}

void UsbPipeLayer::FinishOutData(IsoTransfer *t) {
  UsbPipe *pipe = t->pipe;
  auto &iso = t->urb->UrbIsochronousTransfer;
  ULONG frameBytes = pipe->format.channels * pipe->format.subframeSize;
  ULONG samples = frameBytes == 0 ? 0 : iso.TransferBufferLength / frameBytes;
  if (ReadBooleanAcquire(&isoStreaming_) && !t->firstCycle) {
    if (samples == 0) RaiseStatus(StatusOutTrouble);
    samples = MatchingOutSamples(pipe, t->slot);
    if (pipe->master) {
      samplePosition_ += samples;
      ULONG flags = TakeStatus();
      if (inData_ != nullptr)
        inData_(inContext_, iso.StartFrame, samples, StreamIndex(pipe), nullptr, flags, samples, captureDelay_);
    }
  }
  if (!(pipe->master && t->firstCycle) && outDone_ != nullptr)
    outDone_(outContext_, iso.StartFrame, samples, StreamIndex(pipe), iso.TransferBuffer);
}
