// MIDI over the bulk (or interrupt) endpoints: two IN transfers kept in
// flight per MIDI IN pipe, and OUT packets collected into one transfer that
// goes when it is full or when the MIDI timer flushes it. Every transfer
// sent down holds a remove-lock reference until its completion.
#include <cstring>
#include <utility>

#include "KernelTime.h"
#include "PoolTags.h"
#include "UsbMidiPacket.h"
#include "UsbPipeLayer.h"

namespace {

constexpr ULONG InFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
constexpr LONGLONG MidiOutWaitMs = 500;

// A transfer the bus refused outright (a pipe handle no longer valid) ends
// too: resubmitting it would fail again at once, from its own completion.
bool EndsMidiIn(NTSTATUS status) {
  return status == STATUS_CANCELLED || status == STATUS_UNSUCCESSFUL || status == STATUS_ACCESS_VIOLATION ||
         status == STATUS_DEVICE_NOT_CONNECTED || status == STATUS_INVALID_PARAMETER;
}

void PrepareUrbIrp(MidiTransfer *t, PIO_COMPLETION_ROUTINE routine) {
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(t->irp);
  next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
  next->Parameters.Others.Argument1 = t->urb;
  IoSetCompletionRoutine(t->irp, routine, t, TRUE, TRUE, TRUE);
}

void FillBulkUrb(MidiTransfer *t, ULONG flags, ULONG length) {
  std::memset(t->urb, 0, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER));
  auto &bulk = t->urb->UrbBulkOrInterruptTransfer;
  bulk.Hdr.Length = sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER);
  bulk.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
  bulk.PipeHandle = t->pipe->info.PipeHandle;
  bulk.TransferFlags = flags;
  bulk.TransferBufferLength = length;
  bulk.TransferBuffer = t->data;
}

}  // namespace

void UsbPipeLayer::FreeMidiTransfer(MidiTransfer *t) {
  if (t->irp != nullptr) IoFreeIrp(t->irp);
  if (t->urb != nullptr) ExFreePoolWithTag(t->urb, UrbTag);
  if (t->data != nullptr) ExFreePoolWithTag(t->data, DataTag);
  ExFreePoolWithTag(t, TransferObjectTag);
}

static MidiTransfer *NewMidiTransfer(UsbPipe *pipe) {
  auto *t = static_cast<MidiTransfer *>(ExAllocatePoolWithTag(NonPagedPool, sizeof(MidiTransfer), TransferObjectTag));
  if (t == nullptr) return nullptr;
  std::memset(t, 0, sizeof *t);
  t->pipe = pipe;
  t->data = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, pipe->info.MaximumPacketSize, DataTag));
  t->urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), UrbTag));
  return t;
}

bool UsbPipeLayer::IsUsableMidiPipe(const UsbPipe *pipe) const {
  if (!pipe->format.isMidi) return false;
  USBD_PIPE_TYPE type = pipe->info.PipeType;
  if (midiFormat_ == MidiPacketFormat::Standard) return type == UsbdPipeTypeBulk || type == UsbdPipeTypeInterrupt;
  return pipe->IsIn() ? type == UsbdPipeTypeInterrupt : type == UsbdPipeTypeBulk;
}

NTSTATUS UsbPipeLayer::StartMidiIn(MidiInCallback callback, PVOID context) {
  midiInCallback_ = callback;
  midiInContext_ = context;
  if (ReadBooleanAcquire(&midiInRunning_)) return STATUS_SUCCESS;
  WriteBooleanRelease(&midiInResubmit_, TRUE);
  for (ULONG i = 0; i < pipeCount_; ++i) {
    UsbPipe *pipe = pipes_[i];
    if (!IsUsableMidiPipe(pipe)) continue;
    if (pipe->IsIn()) {
      AbortPipe(pipe);
      SubmitMidiIn(pipe);
    } else {
      KeSetEvent(&pipe->doneEvent, IO_NO_INCREMENT, FALSE);
    }
  }
  SleepMilliseconds(10);
  WriteBooleanRelease(&midiInRunning_, TRUE);
  return STATUS_SUCCESS;
}

NTSTATUS UsbPipeLayer::SubmitMidiIn(UsbPipe *pipe) {
  if (pipe == nullptr || !pipe->IsIn() || !IsUsableMidiPipe(pipe)) return STATUS_INVALID_PARAMETER;
  pipe->outstanding = 0;
  KeClearEvent(&pipe->doneEvent);
  pipe->layer = this;
  CreateMidiInTransfer(pipe, 0);
  return CreateMidiInTransfer(pipe, 1);
}

NTSTATUS UsbPipeLayer::CreateMidiInTransfer(UsbPipe *pipe, ULONG index) {
  MidiTransfer *t = NewMidiTransfer(pipe);
  if (t != nullptr) t->irp = AllocateIrp();
  if (t == nullptr || t->data == nullptr || t->urb == nullptr || t->irp == nullptr) {
    if (t != nullptr) FreeMidiTransfer(t);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  FillBulkUrb(t, InFlags, pipe->info.MaximumPacketSize);
  pipe->midiIn[index] = t;
  InterlockedIncrement(&pipe->outstanding);
  PrepareUrbIrp(t, &OnMidiInComplete);
  if (!owner_->AcquireRemoveLock()) {
    if (InterlockedDecrement(&pipe->outstanding) == 0) KeSetEvent(&pipe->doneEvent, IO_NO_INCREMENT, FALSE);
    EndTransferIrp(t->irp, t->cancelHolds);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  NTSTATUS status = IofCallDriver(LowerDevice(), t->irp);
  return NT_SUCCESS(status) ? STATUS_SUCCESS : status;
}

NTSTATUS UsbPipeLayer::OnMidiInComplete(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  auto *t = static_cast<MidiTransfer *>(context);
  UsbPipe *pipe = t->pipe;
  UsbPipeLayer *layer = pipe->layer;
  if (layer->midiInCallback_ != nullptr)
    layer->midiInCallback_(layer->midiInContext_, 0, t->data, t->urb->UrbBulkOrInterruptTransfer.TransferBufferLength);
  // Once a stop has begun nothing is resubmitted: it waits for these ends.
  if (EndsMidiIn(irp->IoStatus.Status) || !layer->ReuseIrpWhile(irp, layer->midiInResubmit_)) {
    layer->EndMidiInTransfer(t);
    return STATUS_MORE_PROCESSING_REQUIRED;
  }
  FillBulkUrb(t, InFlags, pipe->info.MaximumPacketSize);
  PrepareUrbIrp(t, &OnMidiInComplete);
  IofCallDriver(layer->LowerDevice(), irp);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// The IRP goes before the count drops: the stop that waits for the count
// frees the transfer right after.
void UsbPipeLayer::EndMidiInTransfer(MidiTransfer *t) {
  UsbPipe *pipe = t->pipe;
  EndTransferIrp(t->irp, t->cancelHolds);
  owner_->ReleaseRemoveLock();
  if (InterlockedDecrement(&pipe->outstanding) == 0) KeSetEvent(&pipe->doneEvent, IO_NO_INCREMENT, FALSE);
}

// The waits are bounded: transfers the bus never completes stay allocated (a
// leak the verifier reports, never a use after free), and the layer counts as
// stopped.
NTSTATUS UsbPipeLayer::StopMidiIn() {
  if (!ReadBooleanAcquire(&midiInRunning_)) return STATUS_SUCCESS;
  StopUnderIrpLock(midiInResubmit_);
  for (ULONG i = 0; i < pipeCount_; ++i) {
    UsbPipe *pipe = pipes_[i];
    if (!IsUsableMidiPipe(pipe)) continue;
    if (pipe->IsIn()) {
      for (MidiTransfer *t : pipe->midiIn)
        if (t != nullptr) CancelTransferIrp(t->irp, t->cancelHolds);
      if (!WaitForPipe(pipe)) continue;
      for (MidiTransfer *&t : pipe->midiIn)
        if (t != nullptr) FreeMidiTransfer(std::exchange(t, nullptr));
    } else {
      EndMidiOut(pipe);
    }
  }
  WriteBooleanRelease(&midiInRunning_, FALSE);
  return STATUS_SUCCESS;
}

void UsbPipeLayer::AbortPipe(UsbPipe *pipe) {
  auto *urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, sizeof(_URB_PIPE_REQUEST), UrbTag));
  if (urb == nullptr) return;
  std::memset(urb, 0, sizeof(_URB_PIPE_REQUEST));
  urb->UrbHeader.Length = sizeof(_URB_PIPE_REQUEST);
  urb->UrbHeader.Function = URB_FUNCTION_ABORT_PIPE;
  urb->UrbPipeRequest.PipeHandle = pipe->info.PipeHandle;
  SubmitUrbSync(urb);
  ExFreePoolWithTag(urb, UrbTag);
}

// Sends still out after the stop's wait are those the device does not
// answer: aborting the pipe ends them (cancelled) before the pipe can go.
void UsbPipeLayer::EndMidiOut(UsbPipe *pipe) {
  if (WaitForPipe(pipe)) return;
  AbortPipe(pipe);
  WaitForPipe(pipe);
}

UsbPipe *UsbPipeLayer::MidiOutPipe() const {
  for (ULONG i = pipeCount_; i-- > 0;)
    if (pipes_[i]->format.isMidi && !pipes_[i]->IsIn()) return pipes_[i];
  return nullptr;
}

NTSTATUS UsbPipeLayer::SendMidiPackets(const UCHAR packet[4], ULONG cable) {
  UsbPipe *pipe = MidiOutPipe();
  if (pipe == nullptr) return STATUS_UNSUCCESSFUL;
  if (pendingMidiOut_ == nullptr) {
    MidiTransfer *t = NewMidiTransfer(pipe);
    if (t == nullptr || t->data == nullptr || t->urb == nullptr) {
      if (t != nullptr) FreeMidiTransfer(t);
      return STATUS_INSUFFICIENT_RESOURCES;
    }
    pendingMidiOut_ = t;
  }
  MidiTransfer *t = pendingMidiOut_;
  // Pipes too small for a packet never enter the table; a transfer is sent
  // as soon as it has no room for the next packet. Both keep this true, and
  // the append never relies on it.
  ULONG size = pipe->info.MaximumPacketSize;
  if (t->used > size || size - t->used < UsbMidiPacketBytes) return STATUS_BUFFER_OVERFLOW;
  UCHAR *at = t->data + t->used;
  if (midiFormat_ == MidiPacketFormat::Standard) {
    at[0] = static_cast<UCHAR>(cable << 4 | (packet[0] & 0x0F));
    std::memcpy(at + 1, packet + 1, 3);
  } else {
    std::memcpy(at, packet + 1, 3);
    at[3] = static_cast<UCHAR>(cable << 4 | MidiBytesForCodeIndex(packet[0]));
  }
  t->used += UsbMidiPacketBytes;
  if (size - t->used < UsbMidiPacketBytes) return FlushMidiOut();
  return STATUS_SUCCESS;
}

NTSTATUS UsbPipeLayer::FlushMidiOut() {
  MidiTransfer *t = pendingMidiOut_;
  if (t == nullptr || t->used == 0) return STATUS_SUCCESS;
  FillBulkUrb(t, 0, t->used);
  KeClearEvent(&t->pipe->doneEvent);
  InterlockedIncrement(&t->pipe->midiOutPending);
  pendingMidiOut_ = nullptr;
  return SendMidiOutTransfer(t);
}

NTSTATUS UsbPipeLayer::SendMidiOutTransfer(MidiTransfer *t) {
  UsbPipe *pipe = t->pipe;
  t->irp = AllocateIrp();
  if (t->irp == nullptr || !owner_->AcquireRemoveLock()) {
    NTSTATUS failure = t->irp == nullptr ? STATUS_INSUFFICIENT_RESOURCES : STATUS_DELETE_PENDING;
    FreeMidiTransfer(t);
    if (InterlockedDecrement(&pipe->midiOutPending) == 0) KeSetEvent(&pipe->doneEvent, IO_NO_INCREMENT, FALSE);
    return failure;
  }
  PrepareUrbIrp(t, &OnMidiOutComplete);
  if (KeGetCurrentIrql() > PASSIVE_LEVEL) return IofCallDriver(LowerDevice(), t->irp);
  MidiOutWaiter waiter;
  KeInitializeEvent(&waiter.done, NotificationEvent, FALSE);
  t->waiter = &waiter;
  PIRP irp = t->irp;
  NTSTATUS status = IofCallDriver(LowerDevice(), irp);
  if (status == STATUS_PENDING) {
    LARGE_INTEGER limit;
    limit.QuadPart = -MidiOutWaitMs * 10'000;
    if (KeWaitForSingleObject(&waiter.done, Executive, KernelMode, FALSE, &limit) == STATUS_TIMEOUT) {
      // A waited-for transfer leaves its IRP to the sender, so cancelling it
      // cannot race with the completion freeing it.
      IoCancelIrp(irp);
      KeWaitForSingleObject(&waiter.done, Executive, KernelMode, FALSE, nullptr);
      IoFreeIrp(irp);
      return STATUS_IO_TIMEOUT;
    }
  } else {
    KeWaitForSingleObject(&waiter.done, Executive, KernelMode, FALSE, nullptr);
  }
  IoFreeIrp(irp);
  return waiter.status;
}

NTSTATUS UsbPipeLayer::OnMidiOutComplete(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  auto *t = static_cast<MidiTransfer *>(context);
  UsbPipe *pipe = t->pipe;
  UsbPipeLayer *layer = pipe->layer;
  MidiOutWaiter *waiter = t->waiter;
  NTSTATUS status = irp->IoStatus.Status;
  if (waiter != nullptr) t->irp = nullptr;
  FreeMidiTransfer(t);
  if (InterlockedDecrement(&pipe->midiOutPending) == 0) KeSetEvent(&pipe->doneEvent, IO_NO_INCREMENT, FALSE);
  layer->owner_->ReleaseRemoveLock();
  if (waiter != nullptr) {
    waiter->status = status;
    KeSetEvent(&waiter->done, IO_NO_INCREMENT, FALSE);
  }
  return STATUS_MORE_PROCESSING_REQUIRED;
}
