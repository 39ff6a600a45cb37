// Isochronous streaming, start side: URB sizing, the slot buffers, packet
// sizes (the nominal pattern or the IN sizes the device sent), building and
// submitting the URBs, and stopping.
#include <algorithm>
#include <cstring>

#include "PoolTags.h"
#include "QueuedSpinLock.h"
#include "UsbPipeLayer.h"

namespace {

constexpr ULONG FirstStartLead = 8;
constexpr ULONG MaxCaptureDelay = 8;
constexpr ULONG BaseUrbCount = 7;
constexpr LONG LagWindowStart = -5000;
constexpr ULONG CurrentFrameUnknown = 0xFFFFFFFF;

ULONG IsoUrbBytes(ULONG packets) { return static_cast<ULONG>(GET_ISO_URB_SIZE(packets)); }

bool IsStreamingPipe(const UsbPipe *pipe) {
  return pipe != nullptr && (pipe->format.hasFormat || pipe->format.isFeedback);
}

}  // namespace

NTSTATUS UsbPipeLayer::StartIso(IsoOutFillCallback outFill, IsoOutDoneCallback outDone, PVOID outContext,
                                IsoInDataCallback inData, PVOID inContext, IsoRestartCallback restart,
                                PVOID restartContext) {
  outFill_ = outFill;
  outDone_ = outDone;
  outContext_ = outContext;
  inData_ = inData;
  inContext_ = inContext;
  restart_ = restart;
  restartContext_ = restartContext;
  return StartIsoStreaming();
}

NTSTATUS UsbPipeLayer::StartIsoStreaming() {
  if (ReadBooleanAcquire(&isoStreaming_)) return STATUS_INVALID_DEVICE_STATE;
  // After an underrun or a vanished device the last run's transfers are
  // still registered (some may still be in flight): finish that run first.
  for (ULONG i = 0; i < pipeCount_; ++i)
    if (IsStreamingPipe(pipes_[i]) && pipes_[i]->master) StopIso();
  correction_ = -1;
  firstCompletionPending_ = true;
  windowCounter_ = LagWindowStart;
  windowMaximum_ = 1;
  UsbPipe *master = FindMasterPipe();
  // Below 1 kHz there is no sample per frame to size URBs by.
  if (master == nullptr || !master->format.hasFormat || sampleRate_ < 1000) return STATUS_INVALID_PARAMETER;
  // The device's descriptors size the transfer buffers: no packet may carry
  // more frames than every playback endpoint holds, and one that holds none
  // cannot stream.
  maxSamplesPerPacket_ = LargestOutPacketSamples();
  if (maxSamplesPerPacket_ == 0) return STATUS_DEVICE_DATA_ERROR;
  // Transfers the last stop gave up waiting for are still counted, and their
  // completions count off from the count they were counted in.
  for (ULONG i = 0; i < pipeCount_; ++i)
    if (IsStreamingPipe(pipes_[i]) && ReadAcquire(&pipes_[i]->outstanding) != 0) return STATUS_DEVICE_BUSY;
  ringWrite_ = ringRead_ = ringSum_ = ringCount_ = 0;
  ComputeUrbSizing();
  PrepareIsoBuffers();
  master->master = 1;
  ResetStreamingPipes();
  framesInFlight_ = 0;
  lateStart_ = false;
  ULONG frame = 0;
  if (!NT_SUCCESS(GetCurrentFrame(&frame))) frame = 0;
  frame += FirstStartLead;
  NTSTATUS status = STATUS_SUCCESS;
  ULONG created = 0;
  for (ULONG s = 0; s < urbCount_; ++s, ++created) {
    slots_[s].generation = 0;
    master->completionsPerSlot[s] = 0;
    slots_[s].startFrame = frame;
    ULONG frames = ComputePacketSizes(s);
    IsoTransfer *t = CreateIsoTransfer(master, s);
    if (t == nullptr) {
      status = STATUS_INSUFFICIENT_RESOURCES;
      break;
    }
    t->firstCycle = true;
    BuildIsoUrb(t);
    framesInFlight_ += frames;
    frame += frames;
  }
  // Streaming with nothing in flight would never complete, underrun or
  // restart: with no transfer out, start fails and streaming stays off.
  WriteBooleanRelease(&isoStreaming_, created > 0);
  ULONG sent = 0;
  for (ULONG s = 0; s < created; ++s) {
    NTSTATUS submitted = SubmitIsoTransfer(master->transfers[s], &UsbPipeLayer::OnIsoComplete, false);
    if (NT_SUCCESS(submitted)) ++sent;
    if (NT_SUCCESS(status) || status != STATUS_INSUFFICIENT_RESOURCES) status = submitted;
  }
  if (sent == 0) {
    StopIso();
    return NT_SUCCESS(status) ? STATUS_INSUFFICIENT_RESOURCES : status;
  }
  return status;
}

// Negative delays never reach here (see SetCaptureCallbackDelay), so the
// loop ends: with d >= 0 one-frame URBs give at least 7 in flight. URBs never
// cover more frames than the slot buffers hold.
void UsbPipeLayer::ComputeUrbSizing() {
  ULONG perMs = sampleRate_ / 1000;
  ULONG n = bufferFrames_;
  ULONG d = std::min<ULONG>(static_cast<ULONG>(std::max<LONG>(captureDelay_, 0)), MaxCaptureDelay);
  ULONG m, c;
  for (;;) {
    m = n / perMs + 1;
    c = (d + BaseUrbCount) / m;
    if (c >= 2 && m <= maxFramesPerUrb_) break;
    n /= 2;
  }
  urbCount_ = c;
  samplesPerUrb_ = m == 1 ? perMs : n;
  millisecondsPerUrb_ = m;
}

void UsbPipeLayer::PrepareIsoBuffers() {
  carry_ = 0;
  fractionAccumulator_ = 0;
  samplePosition_ = 0;
  audioPipeCount_ = 0;
  measuredRate_ = sampleRate_;
  fraction_ = sampleRate_ % packetsPerSecond_;
  for (ULONG i = 0; i < pipeCount_; ++i) {
    UsbPipe *pipe = pipes_[i];
    if (!IsStreamingPipe(pipe)) continue;
    if (!pipe->format.isFeedback) ++audioPipeCount_;
    pipe->master = 0;
    pipe->layer = this;
    KeClearEvent(&pipe->doneEvent);
    ULONG length = pipe->bytesPerFrame * millisecondsPerUrb_;
    for (ULONG s = 0; s < UrbSlots; ++s) {
      pipe->transfers[s] = nullptr;
      if (s >= urbCount_ || pipe->bufferBase == nullptr) continue;
      auto *base = static_cast<PUCHAR>(pipe->bufferBase);
      if (pipe->IsIn()) {
        pipe->transferBuffers[s] = base + s * length;
      } else {
        pipe->transferBuffers[s] = base + s * ROUND_TO_PAGES(length);
        std::memset(pipe->transferBuffers[s], 0, length);
      }
    }
  }
}

NTSTATUS UsbPipeLayer::ResetStreamingPipes() {
  NTSTATUS status = STATUS_SUCCESS;
  for (ULONG i = 0; i < pipeCount_; ++i) {
    if (pipes_[i] == nullptr || !pipes_[i]->format.hasFormat) continue;
    auto *urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, sizeof(_URB_PIPE_REQUEST), UrbTag));
    if (urb == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(urb, 0, sizeof(_URB_PIPE_REQUEST));
    urb->UrbHeader.Length = sizeof(_URB_PIPE_REQUEST);
    urb->UrbHeader.Function = URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL;
    urb->UrbPipeRequest.PipeHandle = pipes_[i]->info.PipeHandle;
    status = SubmitUrbSync(urb);
    ExFreePoolWithTag(urb, UrbTag);
  }
  return status;
}

// The nominal pattern: n samples per packet, one more whenever the running
// remainder passes a whole packet.
ULONG UsbPipeLayer::FractionalStep(ULONG nominal) {
  fractionAccumulator_ += fraction_;
  if (fractionAccumulator_ < packetsPerSecond_) return nominal;
  fractionAccumulator_ -= packetsPerSecond_;
  return nominal + 1;
}

ULONG UsbPipeLayer::ComputePacketSizes(ULONG s) {
  UrbSlot &slot = slots_[s];
  ULONG n = measuredRate_ / packetsPerSecond_;
  ULONG packets = 0;
  ULONG total = 0;
  auto urbComplete = [&] {
    if (millisecondsPerUrb_ == 1) return true;
    LONGLONG ahead = static_cast<LONGLONG>(carry_) + total;
    if (ahead < samplesPerUrb_) return false;
    carry_ = static_cast<LONG>(std::min<LONGLONG>(ahead - samplesPerUrb_, 0x7FFFFFFF));
    return true;
  };
  ULONG perFrame = highSpeed_ ? packetsPerFrame_ : 1;
  while (packets + perFrame <= maxPacketsPerUrb_) {
    bool follow =
        ReadBooleanAcquire(&isoStreaming_) && (highSpeed_ ? followMode_ == 1 && ringWrite_ - ringRead_ >= perFrame
                                                          : static_cast<LONG>(ringWrite_ - ringRead_) > 0);
    for (ULONG i = 0; i < perFrame; ++i) {
      ULONG v;
      if (follow) {
        v = static_cast<USHORT>(packetRing_[ringRead_++ % PacketRingSize]);
        // At high speed an empty record takes the nominal pattern and a size
        // far from nominal is taken as nominal; full speed trusts the device.
        if (v == 0) v = highSpeed_ ? FractionalStep(n) : n;
        if (highSpeed_ && (v < n - 2 || v > n + 2)) v = n;
      } else {
        v = FractionalStep(n);
      }
      // Nominal or reported, a size is bounded by what the endpoints hold.
      v = std::min(v, maxSamplesPerPacket_);
      slot.packetSizes[packets++] = static_cast<USHORT>(v);
      total += v;
    }
    if (urbComplete()) break;
  }
  slot.packetCount = packets;
  slot.totalSamples = total;
  return highSpeed_ ? packets / packetsPerFrame_ : packets;
}

ULONG UsbPipeLayer::LargestOutPacketSamples() const {
  ULONG samples = 0xFFFFFFFF;
  for (ULONG i = 0; i < pipeCount_; ++i) {
    const UsbPipe *pipe = pipes_[i];
    if (pipe == nullptr || !pipe->format.hasFormat || pipe->IsIn()) continue;
    ULONG frameBytes = pipe->format.channels * pipe->format.subframeSize;
    if (frameBytes != 0) samples = std::min<ULONG>(samples, pipe->info.MaximumPacketSize / frameBytes);
  }
  return samples;
}

IsoTransfer *UsbPipeLayer::CreateIsoTransfer(UsbPipe *pipe, ULONG s) {
  auto *t = static_cast<IsoTransfer *>(ExAllocatePoolWithTag(NonPagedPool, sizeof(IsoTransfer), TransferObjectTag));
  if (t == nullptr) return nullptr;
  std::memset(t, 0, sizeof *t);
  pipe->transfers[s] = t;
  t->slot = s;
  t->startFrame = slots_[s].startFrame;
  t->pipe = pipe;
  t->irp = AllocateIrp();
  if (t->irp != nullptr && !(pipe->IsIn() && pipe->transferBuffers[s] == nullptr))
    t->urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, IsoUrbBytes(maxPacketsPerUrb_), UrbTag));
  if (t->urb == nullptr) {
    pipe->transfers[s] = nullptr;
    FreeIsoTransfer(t);
    return nullptr;
  }
  std::memset(t->urb, 0, IsoUrbBytes(maxPacketsPerUrb_));
  return t;
}

void UsbPipeLayer::FreeIsoTransfer(IsoTransfer *t) {
  if (t->urb != nullptr) ExFreePoolWithTag(t->urb, UrbTag);
  if (t->irp != nullptr) IoFreeIrp(t->irp);
  ExFreePoolWithTag(t, TransferObjectTag);
}

NTSTATUS UsbPipeLayer::BuildIsoUrb(IsoTransfer *t) {
  UsbPipe *pipe = t->pipe;
  ULONG s = t->slot;
  const UrbSlot &slot = slots_[s];
  const UrbSlot &previous = slots_[s == 0 ? urbCount_ - 1 : s - 1];
  ULONG packets = std::min(slot.packetCount, maxPacketsPerUrb_);
  if (t->urb == nullptr) return STATUS_UNSUCCESSFUL;
  std::memset(t->urb, 0, IsoUrbBytes(packets));
  auto &iso = t->urb->UrbIsochronousTransfer;
  iso.Hdr.Length = static_cast<USHORT>(IsoUrbBytes(packets));
  iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
  iso.PipeHandle = pipe->info.PipeHandle;
  iso.NumberOfPackets = packets;
  iso.TransferBuffer = pipe->transferBuffers[s];
  if (pipe->IsIn()) {
    iso.TransferFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
    iso.TransferBufferLength = packets * pipe->info.MaximumPacketSize;
    for (ULONG i = 0; i < packets; ++i) iso.IsoPacket[i].Offset = i * pipe->info.MaximumPacketSize;
  } else {
    ULONG frameBytes = pipe->format.channels * pipe->format.subframeSize;
    ULONG offset = 0;
    for (ULONG i = 0; i < packets; ++i) {
      iso.IsoPacket[i].Offset = offset;
      iso.IsoPacket[i].Length = slot.packetSizes[i] * frameBytes;
      offset += iso.IsoPacket[i].Length;
    }
    iso.TransferBufferLength = offset;
    if (!t->firstCycle && outFill_ != nullptr) {
      PVOID data = pipe->transferBuffers[s];
      outFill_(outContext_, t->startFrame, slot.totalSamples, StreamIndex(pipe), &data, previous.startFrame,
               previous.totalSamples);
      // Without a playback ring the slot's own buffer goes out.
      if (data != nullptr) iso.TransferBuffer = data;
    }
  }
  if (pipe->master && t->startFrame == 0xFFFFFFFF)
    iso.TransferFlags |= USBD_START_ISO_TRANSFER_ASAP;
  else
    iso.StartFrame = t->startFrame;
  return STATUS_SUCCESS;
}

NTSTATUS UsbPipeLayer::SubmitIsoTransfer(IsoTransfer *t, PIO_COMPLETION_ROUTINE routine, bool counted) {
  UsbPipe *pipe = t->pipe;
  if (!counted) InterlockedIncrement(&pipe->outstanding);
  if (!ReuseIrpWhile(t->irp, isoStreaming_)) {
    if (!counted && InterlockedDecrement(&pipe->outstanding) == 0) KeSetEvent(&pipe->doneEvent, IO_NO_INCREMENT, FALSE);
    return STATUS_CANCELLED;
  }
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(t->irp);
  next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
  next->Parameters.Others.Argument1 = t->urb;
  IoSetCompletionRoutine(t->irp, routine, t, TRUE, TRUE, TRUE);
  if (!owner_->AcquireRemoveLock()) {
    // Nothing went out: an uncounted transfer leaves the count as it was.
    if (!counted && InterlockedDecrement(&pipe->outstanding) == 0) KeSetEvent(&pipe->doneEvent, IO_NO_INCREMENT, FALSE);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // A failed call is still completed through the routine, which handles it.
  IofCallDriver(LowerDevice(), t->irp);
  return STATUS_SUCCESS;
}

NTSTATUS UsbPipeLayer::StopIso() {
  StopUnderIrpLock(isoStreaming_);
  UsbPipe *master = nullptr;
  for (ULONG i = 0; i < pipeCount_; ++i)
    if (IsStreamingPipe(pipes_[i]) && pipes_[i]->master) master = pipes_[i];
  CancelPipeTransfers(master);
  // A follower's completion frees its transfer, so the stop cannot cancel
  // them one by one; once the master's are back no follower transfer is
  // sent any more, and aborting the pipe ends those the bus still holds at
  // once instead of at their frames (however late the bus would complete
  // them). One still on its way to the bus is waited for.
  for (ULONG i = 0; i < pipeCount_; ++i) {
    UsbPipe *pipe = pipes_[i];
    if (!IsStreamingPipe(pipe) || pipe == master) continue;
    if (ReadAcquire(&pipe->outstanding) > 0) AbortPipe(pipe);
    CancelPipeTransfers(pipe);
  }
  return STATUS_SUCCESS;
}

NTSTATUS UsbPipeLayer::CancelPipeTransfers(UsbPipe *pipe) {
  if (pipe == nullptr) return STATUS_INVALID_PARAMETER;
  if (pipe->master)
    for (IsoTransfer *t : pipe->transfers)
      if (t != nullptr) CancelTransferIrp(t->irp, t->cancelHolds);
  // Transfers still out after the wait stay allocated: the bus may yet
  // complete them (a leak the verifier reports, never a use after free).
  if (WaitForPipe(pipe) && pipe->master)
    for (IsoTransfer *&t : pipe->transfers)
      if (t != nullptr) {
        FreeIsoTransfer(t);
        t = nullptr;
      }
  return STATUS_SUCCESS;
}

NTSTATUS UsbPipeLayer::GetCurrentFrame(ULONG *frame) {
  if (KeGetCurrentIrql() >= DISPATCH_LEVEL) {
    if (busInterface_.QueryBusTime == nullptr) return STATUS_UNSUCCESSFUL;
    return busInterface_.QueryBusTime(busInterface_.BusContext, frame);
  }
  auto *urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, sizeof(_URB_GET_CURRENT_FRAME_NUMBER), UrbTag));
  if (urb == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  std::memset(urb, 0, sizeof(_URB_GET_CURRENT_FRAME_NUMBER));
  urb->UrbHeader.Length = sizeof(_URB_GET_CURRENT_FRAME_NUMBER);
  urb->UrbHeader.Function = URB_FUNCTION_GET_CURRENT_FRAME_NUMBER;
  urb->UrbGetCurrentFrameNumber.FrameNumber = CurrentFrameUnknown;
  NTSTATUS status = SubmitUrbSync(urb);
  if (NT_SUCCESS(status)) *frame = urb->UrbGetCurrentFrameNumber.FrameNumber;
  ExFreePoolWithTag(urb, UrbTag);
  return status;
}

ULONG UsbPipeLayer::StreamIndex(const UsbPipe *pipe) const {
  ULONG streams = pipe->IsIn() ? inStreamCount_ : outStreamCount_;
  return streams > 1 ? pipe->channelBase / 2 : 0;
}
