// Class and vendor control requests, the sample-rate and clock-selector
// requests of USB Audio 1.0 and 2.0, the device reset and the port requests.
#include <cstring>

#include "PoolTags.h"
#include "QueuedSpinLock.h"
#include "UsbPipeLayer.h"

namespace {

// Reads carry the IN direction and accept a short reply; writes pass 0 as their transfer flags.
constexpr ULONG InFlags = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
constexpr UCHAR Cur = 0x01;
constexpr UCHAR Mem = 0x03;
constexpr UCHAR SetCur1 = 0x01;
constexpr UCHAR GetCur1 = 0x81;
constexpr USHORT SamplingFrequencyControl = 0x0100;
constexpr USHORT ClockEntityIndex = 0x8101;
constexpr USHORT ClockSelectorIndex = 0x8001;
constexpr USHORT ResetInterfaceIndex = 6;

// The URB function of a class or vendor request to a device, interface or
// endpoint; 0 for any other type or recipient.
USHORT UrbFunctionForRequest(const UsbClassRequest &r) {
  // Rows are the request type (0 class, 1 vendor) and columns the recipient (0 device, 1
  // interface, 2 endpoint); for example, type 1 with recipient 2 gives
  // URB_FUNCTION_VENDOR_ENDPOINT.
  static constexpr USHORT functions[2][3] = {
      {URB_FUNCTION_CLASS_DEVICE, URB_FUNCTION_CLASS_INTERFACE, URB_FUNCTION_CLASS_ENDPOINT},
      {URB_FUNCTION_VENDOR_DEVICE, URB_FUNCTION_VENDOR_INTERFACE, URB_FUNCTION_VENDOR_ENDPOINT}};
  // Out-of-range values return 0 before the table is indexed, and callers treat 0 as an
  // unsupported request.
  if (r.type > 1 || r.recipient > 2) return 0;
  return functions[r.type][r.recipient];
}

}  // namespace

// A class or vendor request as one zeroed 136-byte URB, sent under the USB
// mutex (taken recursively by the lower call).
static NTSTATUS SendVendorOrClass(UsbPipeLayer &layer, USHORT function, ULONG flags, UCHAR request, USHORT value,
                                  USHORT index, PVOID buffer, ULONG length) {
  auto *urb =
      static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST), UrbTag));
  if (urb == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  std::memset(urb, 0, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST));
  auto &r = urb->UrbControlVendorClassRequest;
  r.Hdr.Length = sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
  r.Hdr.Function = function;
  r.TransferFlags = flags;
  r.TransferBufferLength = length;
  r.TransferBuffer = buffer;
  r.Request = request;
  r.Value = value;
  r.Index = index;
  // The URB is freed right after the synchronous submit returns, so it must not outlive this call.
  NTSTATUS status = layer.SubmitUrbSync(urb);
  ExFreePoolWithTag(urb, UrbTag);
  return status;
}

NTSTATUS UsbPipeLayer::ControlRequest(ULONG flags, const UsbClassRequest *request, PVOID buffer, ULONG bufferSize) {
  // The request may not move more bytes than the caller's buffer holds; a null buffer is refused
  // even for a zero-length request.
  if (request == nullptr || buffer == nullptr || request->length > bufferSize) return STATUS_INVALID_PARAMETER;
  USHORT function = UrbFunctionForRequest(*request);
  if (function == 0) return STATUS_INVALID_PARAMETER;
  // The USB mutex serialises this request with the other class requests sent from this layer.
  KeWaitForSingleObject(&usbMutex_, Executive, KernelMode, FALSE, nullptr);
  NTSTATUS status = SendVendorOrClass(*this, function, flags, request->bRequest, request->wValue, request->wIndex,
                                      buffer, request->length);
  KeReleaseMutex(&usbMutex_, FALSE);
  return status;
}

NTSTATUS UsbPipeLayer::ClassInterfaceRequest(USHORT value, USHORT index, PVOID buffer, ULONG length, bool set,
                                             bool memRequest) {
  KeWaitForSingleObject(&usbMutex_, Executive, KernelMode, FALSE, nullptr);
  // The set flag picks both the direction (0 or IN) and nothing else; memRequest picks the request
  // code.
  NTSTATUS status = SendVendorOrClass(*this, URB_FUNCTION_CLASS_INTERFACE, set ? 0 : InFlags, memRequest ? Mem : Cur,
                                      value, index, buffer, length);
  KeReleaseMutex(&usbMutex_, FALSE);
  return status;
}

NTSTATUS UsbPipeLayer::ClassEndpointRequest(const UsbPipe *pipe, PUCHAR buffer, bool set) {
  if (pipe == nullptr) return STATUS_UNSUCCESSFUL;
  // The rate travels as the three bytes of the endpoint's sampling-frequency control, addressed by
  // the endpoint's address.
  return SendVendorOrClass(*this, URB_FUNCTION_CLASS_ENDPOINT, set ? 0 : InFlags, set ? SetCur1 : GetCur1,
                           SamplingFrequencyControl, pipe->info.EndpointAddress, buffer, 3);
}

NTSTATUS UsbPipeLayer::SetEndpointSampleRate(ULONG rate, bool force) {
  if (rate == sampleRate_ && !force) return STATUS_SUCCESS;
  UsbPipe *out = FindOutPipe();
  UsbPipe *in = FindInPipe();
  if (out == nullptr && in == nullptr) return STATUS_UNSUCCESSFUL;
  // Little-endian three bytes; for example, 48000 (0x00BB80) is sent as 0x80, 0xBB, 0x00.
  UCHAR bytes[3] = {static_cast<UCHAR>(rate), static_cast<UCHAR>(rate >> 8), static_cast<UCHAR>(rate >> 16)};
  NTSTATUS status = STATUS_SUCCESS;
  if (out != nullptr) {
    status = ClassEndpointRequest(out, bytes, true);
    // If the OUT endpoint refuses, the IN endpoint is not tried and the stored rate keeps its old
    // value.
    if (!NT_SUCCESS(status)) return status;
  }
  if (in != nullptr) status = ClassEndpointRequest(in, bytes, true);
  // The rate is stored only when every endpoint that was present accepted it.
  if (NT_SUCCESS(status)) StoreRate(rate);
  return status;
}

// Completions read both rates under the ring's lock.
void UsbPipeLayer::StoreRate(ULONG rate) {
  // Callers have just waited on the USB mutex, so they run below DISPATCH_LEVEL; this scope raises
  // the IRQL itself rather than assuming it is already at dispatch.
  QueuedSpinLockScope lock(ringLock_, LockLevel::Raise);
  // Both rates are set together, so a completion never pairs a new nominal rate with a stale
  // measured one.
  sampleRate_ = measuredRate_ = rate;
}

NTSTATUS UsbPipeLayer::SetClockRate(ULONG rate) {
  ULONG scratch = 0;
  ULONG value = rate;
  // The GET requests before and after the SET have their results ignored; only the SET's status is
  // returned.
  ClassInterfaceRequest(SamplingFrequencyControl, ClockEntityIndex, &scratch, sizeof scratch, false, false);
  NTSTATUS status =
      ClassInterfaceRequest(SamplingFrequencyControl, ClockEntityIndex, &value, sizeof value, true, false);
  ClassInterfaceRequest(SamplingFrequencyControl, ClockEntityIndex, &scratch, sizeof scratch, false, false);
  return status;
}

NTSTATUS UsbPipeLayer::ApplyClockRate(ULONG rate, bool force) {
  if (rate == sampleRate_ && !force) return STATUS_SUCCESS;
  NTSTATUS status = SetClockRate(rate);
  // A failed set stores rate - 1, which never equals rate, so a repeat call with the same rate is
  // not skipped by the early return above.
  StoreRate(NT_SUCCESS(status) ? rate : rate - 1);
  return status;
}

NTSTATUS UsbPipeLayer::SetClockSelector(UCHAR value) {
  UCHAR scratch = 0;
  UCHAR selected = value;
  ClassInterfaceRequest(SamplingFrequencyControl, ClockSelectorIndex, &scratch, 1, false, false);
  NTSTATUS status = ClassInterfaceRequest(SamplingFrequencyControl, ClockSelectorIndex, &selected, 1, true, false);
  ClassInterfaceRequest(SamplingFrequencyControl, ClockSelectorIndex, &scratch, 1, false, false);
  return status;
}

NTSTATUS UsbPipeLayer::ResetDevice(bool full, USHORT value) {
  NTSTATUS status =
      SendVendorOrClass(*this, URB_FUNCTION_CLASS_INTERFACE, 0, 0x00, value, ResetInterfaceIndex, nullptr, 0);
  // Only exactly STATUS_SUCCESS, not any other success code, leads to the three port cycles, whose
  // statuses are ignored.
  if (status == STATUS_SUCCESS && full)
    for (int i = 0; i < 3; ++i) CyclePort();
  return status;
}

NTSTATUS UsbPipeLayer::ResetPort() { return PortRequest(IOCTL_INTERNAL_USB_RESET_PORT, false); }

NTSTATUS UsbPipeLayer::CyclePort() { return PortRequest(IOCTL_INTERNAL_USB_CYCLE_PORT, true); }

NTSTATUS UsbPipeLayer::PortRequest(ULONG code, bool timed) {
  // Without a remove-lock reference nothing is built or sent.
  if (!owner_->AcquireRemoveLock()) return STATUS_DELETE_PENDING;
  KEVENT event;
  IO_STATUS_BLOCK ioStatus{};
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  // The IRP is built as an internal control request that signals event and fills ioStatus when it
  // completes.
  PIRP irp = IoBuildDeviceIoControlRequest(code, LowerDevice(), nullptr, 0, nullptr, 0, TRUE, &event, &ioStatus);
  if (irp == nullptr) {
    owner_->ReleaseRemoveLock();
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  NTSTATUS status = timed ? CallLowerDriver(LowerDevice(), irp, true) : IofCallDriver(LowerDevice(), irp);
  // The caller's stack event and status block must stay alive until completion, so a pending
  // request is waited for without a limit.
  if (status == STATUS_PENDING) KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
  owner_->ReleaseRemoveLock();
  // The status block, not the call's return, carries the final result in both the pending and the
  // immediate case.
  return ioStatus.Status;
}
