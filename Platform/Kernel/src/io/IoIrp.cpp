// IRPs: allocation with a hidden header (the requestor, and how a built
// request completes to its issuer), dispatch down the stack, completion up the
// stack through the completion routines, cancellation.
#include <algorithm>
#include <cstring>

#include <kernel/CallerBuffers.h>

#include "Runtime.h"

using namespace Kernel;

namespace {

// Header that sits directly in front of the IRP in the one pool block made by IoAllocateIrp.
// HeaderOf reaches it by stepping back one header, so every function here that calls HeaderOf
// needs an IRP that came from IoAllocateIrp.
struct IrpHeader {
  // Taken from CurrentRequestor() when the IRP is allocated; IoIs32bitProcess reads it later.
  Requestor *requestor;
  // The caller's own buffer addresses (CallerBuffers.h).
  CallerBuffers caller;
  // Built by IoBuildDeviceIoControlRequest: completes to its issuer.
  bool built;
  // The low two bits of the control code. This field and the three below are set only by
  // IoBuildDeviceIoControlRequest and read only by CompleteToIssuer.
  ULONG method;
  PVOID userOutput;
  ULONG outputLength;
  PVOID systemBuffer;
};

// Valid only for an IRP from IoAllocateIrp, where the header is the sizeof(IrpHeader) bytes just
// before it.
IrpHeader *HeaderOf(PIRP irp) { return reinterpret_cast<IrpHeader *>(irp) - 1; }

// A single lock shared by IoAcquireCancelSpinLock, IoReleaseCancelSpinLock and IoCancelIrp.
KSPIN_LOCK cancelLock;

// The cancel test does not depend on the status. A successful IRP whose location has only
// SL_INVOKE_ON_ERROR still runs its routine if Cancel is set and SL_INVOKE_ON_CANCEL is present.
bool ShouldInvoke(PIRP irp, const IO_STACK_LOCATION *stack) {
  if (stack->CompletionRoutine == nullptr) return false;
  NTSTATUS status = irp->IoStatus.Status;
  return (NT_SUCCESS(status) && (stack->Control & SL_INVOKE_ON_SUCCESS)) ||
         (!NT_SUCCESS(status) && (stack->Control & SL_INVOKE_ON_ERROR)) ||
         (ReadBooleanAcquire(&irp->Cancel) && (stack->Control & SL_INVOKE_ON_CANCEL));
}

// The I/O manager's part of completion for a request it built.
void CompleteToIssuer(PIRP irp) {
  IrpHeader *header = HeaderOf(irp);
  // Any status that is not an error (success, information, a warning such as
  // STATUS_BUFFER_OVERFLOW) returns its Information bytes.
  bool error = static_cast<ULONG>(irp->IoStatus.Status) >= 0xC0000000u;
  // Data is copied back only for METHOD_BUFFERED, clamped to the caller's length. With Information
  // 200 and outputLength 64, 64 bytes are copied.
  if (header->method == METHOD_BUFFERED && header->systemBuffer != nullptr && !error) {
    auto bytes = std::min<ULONG_PTR>(irp->IoStatus.Information, header->outputLength);
    if (bytes != 0) std::memcpy(header->userOutput, header->systemBuffer, bytes);
  }
  // The system buffer and MDL are freed on every outcome, because IoFreeIrp frees only the header
  // block.
  if (header->systemBuffer != nullptr) ExFreePoolWithTag(header->systemBuffer, IrpTag);
  if (irp->MdlAddress != nullptr) IoFreeMdl(irp->MdlAddress);
  if (irp->UserIosb != nullptr) *irp->UserIosb = irp->IoStatus;
  // The event is read before IoFreeIrp releases the IRP's memory, and it is set last, so a waiter
  // that wakes finds the status block already written.
  PKEVENT event = irp->UserEvent;
  IoFreeIrp(irp);
  if (event != nullptr) KeSetEvent(event, 0, FALSE);
}

}  // namespace

extern "C" {

// Zeroes packetSize bytes and places the stack locations right after the IRP. CurrentLocation
// starts one past the last location (stackSize 2 gives 3), and the pointer sits one past the
// array, so the first IofCallDriver lands on the last location.
void IoInitializeIrp(PIRP irp, USHORT packetSize, CCHAR stackSize) {
  std::memset(irp, 0, packetSize);
  irp->Type = 6;
  irp->Size = packetSize;
  irp->StackCount = stackSize;
  irp->CurrentLocation = static_cast<CHAR>(stackSize + 1);
  irp->Tail.Overlay.CurrentStackLocation = reinterpret_cast<PIO_STACK_LOCATION>(irp + 1) + stackSize;
  InitializeListHead(&irp->ThreadListEntry);
}

// The size covers stackSize locations, and the second argument is ignored. An IRP made here is
// never one that completes to an issuer unless IoBuildDeviceIoControlRequest marks it so.
PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN) {
  USHORT size = IoSizeOfIrp(stackSize);
  auto *header = static_cast<IrpHeader *>(ExAllocatePoolWithTag(NonPagedPool, sizeof(IrpHeader) + size, IrpTag));
  if (header == nullptr) return nullptr;
  *header = {CurrentRequestor(), {}, false, 0, nullptr, 0, nullptr};
  auto *irp = reinterpret_cast<PIRP>(header + 1);
  IoInitializeIrp(irp, size, stackSize);
  irp->RequestorMode = KernelMode;
  return irp;
}

// Takes the IRP off the tracker first, then frees the whole block from its header. Buffers and
// MDLs are not freed here.
void IoFreeIrp(PIRP irp) {
  Runtime::Get().Irps().Returned(irp);
  ExFreePoolWithTag(HeaderOf(irp), IrpTag);
}

// Re-initialising clears every field, so AllocationFlags is saved beforehand and restored
// afterwards.
void IoReuseIrp(PIRP irp, NTSTATUS status) {
  UCHAR allocationFlags = irp->AllocationFlags;
  IoInitializeIrp(irp, irp->Size, irp->StackCount);
  irp->AllocationFlags = allocationFlags;
  irp->IoStatus.Status = status;
}

// Moves down one location before dispatching. With StackCount 1, the first call goes from 2 to 1,
// and a further call goes to 0 and bug checks 0x35. The device is recorded in the location so that
// completion can pass it to the routine set by the driver above.
NTSTATUS IofCallDriver(PDEVICE_OBJECT device, PIRP irp) {
  IoSetNextIrpStackLocation(irp);
  if (irp->CurrentLocation <= 0) KeBugCheckEx(0x35, reinterpret_cast<ULONG_PTR>(irp), 0, 0, 0);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  stack->DeviceObject = device;
  Runtime::Get().Irps().Sent(irp, device);
  PDRIVER_DISPATCH dispatch = device->DriverObject->MajorFunction[stack->MajorFunction];
  // With no dispatch routine, the IRP is completed here so that completion routines still run and
  // a built request still reaches its issuer.
  if (dispatch == nullptr) {
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    IofCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  return dispatch(device, irp);
}

// Bug check 0x44 if the IRP has already completed past its top (CurrentLocation above StackCount +
// 1) or still carries STATUS_PENDING.
void IofCompleteRequest(PIRP irp, CCHAR) {
  if (irp->CurrentLocation > irp->StackCount + 1 || irp->IoStatus.Status == STATUS_PENDING)
    KeBugCheckEx(0x44, reinterpret_cast<ULONG_PTR>(irp), static_cast<ULONG_PTR>(irp->IoStatus.Status), 0, 0);
  // Each location's routine belongs to the driver above it and gets that
  // driver's device (none above the top location).
  while (irp->CurrentLocation <= irp->StackCount) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // Moves up one location before the routine runs, so the location that is now current belongs
    // to the driver that set the routine.
    IoSkipCurrentIrpStackLocation(irp);
    irp->PendingReturned = (stack->Control & SL_PENDING_RETURNED) != 0;
    bool invoke = ShouldInvoke(irp, stack);
    PIO_COMPLETION_ROUTINE routine = stack->CompletionRoutine;
    PVOID context = stack->Context;
    // Routine and context are read first, then the location is cleared, so it is blank if the IRP
    // is sent down again.
    std::memset(stack, 0, sizeof *stack);
    if (invoke) {
      PDEVICE_OBJECT upper =
          irp->CurrentLocation <= irp->StackCount ? IoGetCurrentIrpStackLocation(irp)->DeviceObject : nullptr;
      // STATUS_MORE_PROCESSING_REQUIRED stops completion, and the IRP goes back to the routine's
      // owner untouched.
      if (routine(upper, irp, context) == STATUS_MORE_PROCESSING_REQUIRED) {
        Runtime::Get().Irps().Returned(irp);
        return;
      }
    } else if (irp->PendingReturned && irp->CurrentLocation <= irp->StackCount) {
      IoMarkIrpPending(irp);
    }
  }
  Runtime::Get().Irps().Returned(irp);
  // Only a built request is finished here. Any other IRP that got this far is traced but not
  // freed.
  if (HeaderOf(irp)->built)
    CompleteToIssuer(irp);
  else
    Runtime::Trace("IRP completed past its last stack location with no owner to take it back");
}

void IoAcquireCancelSpinLock(PKIRQL irql) { *irql = KeAcquireSpinLockRaiseToDpc(&cancelLock); }

void IoReleaseCancelSpinLock(KIRQL irql) { KeReleaseSpinLock(&cancelLock, irql); }

// When a cancel routine is found, the lock stays held and its IRQL is stored in CancelIrql, so the
// routine must release it. Without a routine, the lock is released and FALSE is returned.
BOOLEAN IoCancelIrp(PIRP irp) {
  KIRQL irql;
  IoAcquireCancelSpinLock(&irql);
  // Set before the routine is taken: a driver that sets its routine and
  // then finds Cancel clear knows that this call will find the routine.
  WriteBooleanRelease(&irp->Cancel, TRUE);
  PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
  if (routine == nullptr) {
    IoReleaseCancelSpinLock(irql);
    return FALSE;
  }
  irp->CancelIrql = irql;
  routine(IoGetCurrentIrpStackLocation(irp)->DeviceObject, irp);
  return TRUE;
}

// A null IRP asks about the current requestor. When there is no requestor, the answer is FALSE.
BOOLEAN IoIs32bitProcess(PIRP irp) {
  Requestor *requestor = irp != nullptr ? HeaderOf(irp)->requestor : CurrentRequestor();
  return requestor != nullptr && requestor->IsAbi32Bit();
}

// Buffers follow the method. METHOD_NEITHER passes the raw input in Type3InputBuffer and the
// output in UserBuffer. Buffered mode uses one system buffer sized to the larger length: input 16
// and output 64 give 64 zeroed bytes, the first 16 copied from input. The direct methods buffer
// the input and describe the output with an MDL.
PIRP IoBuildDeviceIoControlRequest(ULONG code, PDEVICE_OBJECT device, PVOID input, ULONG inputLength, PVOID output,
                                   ULONG outputLength, BOOLEAN internal, PKEVENT event, PIO_STATUS_BLOCK ioStatus) {
  PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
  if (irp == nullptr) return nullptr;
  IrpHeader *header = HeaderOf(irp);
  header->built = true;
  header->method = code & 3;
  header->userOutput = output;
  header->outputLength = outputLength;
  irp->UserIosb = ioStatus;
  irp->UserEvent = event;
  irp->UserBuffer = output;
  // A request built in the caller's own address space names its buffers.
  header->caller = {reinterpret_cast<uint64_t>(input), reinterpret_cast<uint64_t>(output)};
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = code;
  next->Parameters.DeviceIoControl.InputBufferLength = inputLength;
  next->Parameters.DeviceIoControl.OutputBufferLength = outputLength;

  if (header->method == METHOD_NEITHER) {
    next->Parameters.DeviceIoControl.Type3InputBuffer = input;
    return irp;
  }
  ULONG systemLength = header->method == METHOD_BUFFERED ? std::max(inputLength, outputLength) : inputLength;
  if (systemLength != 0) {
    header->systemBuffer = ExAllocatePoolWithTag(NonPagedPool, systemLength, IrpTag);
    if (header->systemBuffer == nullptr) {
      IoFreeIrp(irp);
      return nullptr;
    }
    std::memset(header->systemBuffer, 0, systemLength);
    if (input != nullptr) std::memcpy(header->systemBuffer, input, inputLength);
    irp->AssociatedIrp.SystemBuffer = header->systemBuffer;
  }
  if (header->method != METHOD_BUFFERED && outputLength != 0) {
    // Passing the IRP attaches the MDL to MdlAddress, where CompleteToIssuer frees it.
    PMDL mdl = IoAllocateMdl(output, outputLength, FALSE, FALSE, irp);
    if (mdl == nullptr) {
      // IoFreeIrp does not free the system buffer, so it is freed here first.
      if (header->systemBuffer != nullptr) ExFreePoolWithTag(header->systemBuffer, IrpTag);
      IoFreeIrp(irp);
      return nullptr;
    }
    MmBuildMdlForNonPagedPool(mdl);
  }
  return irp;
}

}  // extern "C"

namespace Kernel {

// Stored in the IRP's header, so this needs an IRP from IoAllocateIrp.
void SetCallerBuffers(PIRP irp, const CallerBuffers &buffers) { HeaderOf(irp)->caller = buffers; }

CallerBuffers GetCallerBuffers(PIRP irp) { return HeaderOf(irp)->caller; }

}  // namespace Kernel
