/*
 * Carries out the test USB operations against the device below the driver. Configure reads the
 * whole configuration descriptor, selects the wanted interface settings and keeps the
 * configuration URB and pipe handles in PnpTestUsb, which Bulk and Isochronous then use. Each
 * transfer builds a URB in pool and goes through Submit, which waits a bounded time and then
 * cancels. RunUsbRequest zeroes the result and picks the operation, and ReleaseUsb forgets the
 * configuration, so transfers need a kUsbConfigure before them.
 */
#include "PnpTestUsb.h"

#include <cstring>

#include <usbdlib.h>
#include <usbioctl.h>

#include <kernel/Pool.h>

namespace {

constexpr ULONG kTag = Kernel::PoolTag("PnpU");

// Returns STATUS_MORE_PROCESSING_REQUIRED so the I/O manager leaves the IRP for Submit to read and
// free.
NTSTATUS Signal(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// Sends the URB down and waits for it, cancelling it after kUsbWaitMs.
NTSTATUS Submit(PDEVICE_OBJECT lower, PURB urb) {
  // A fresh IRP with one stack location per driver below; Submit owns it and frees it.
  PIRP irp = IoAllocateIrp(static_cast<CCHAR>(lower->StackSize), FALSE);
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
  next->Parameters.Others.Argument1 = urb;
  // Runs on success, error and cancel alike, so done is always signalled.
  IoSetCompletionRoutine(irp, &Signal, &done, TRUE, TRUE, TRUE);
  IoCallDriver(lower, irp);
  LARGE_INTEGER bound;
  // A negative value means a relative time in 100 ns units: 2000 ms gives -20,000,000.
  bound.QuadPart = -static_cast<LONGLONG>(kUsbWaitMs) * 10000;
  if (KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &bound) == STATUS_TIMEOUT) {
    IoCancelIrp(irp);
    // After the cancel, waits without bound for completion, since the IRP cannot be freed while
    // the lower driver holds it.
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  }
  NTSTATUS status = irp->IoStatus.Status;
  IoFreeIrp(irp);
  return status;
}

PURB NewUrb(ULONG bytes) {
  auto *urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, bytes, kTag));
  if (urb != nullptr) std::memset(urb, 0, bytes);
  return urb;
}

// The configuration descriptor, whole (pool; null on failure).
PUSB_CONFIGURATION_DESCRIPTOR ReadConfiguration(PDEVICE_OBJECT lower) {
  // One URB serves both passes.
  PURB urb = NewUrb(sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST));
  if (urb == nullptr) return nullptr;
  PUSB_CONFIGURATION_DESCRIPTOR configuration = nullptr;
  // The first pass reads only the descriptor's header. If wTotalLength says 200, the second pass
  // reads 200 bytes, and whatever the second pass returns is taken.
  ULONG length = sizeof(USB_CONFIGURATION_DESCRIPTOR);
  for (int pass = 0; pass < 2; ++pass) {
    auto *buffer = static_cast<PUSB_CONFIGURATION_DESCRIPTOR>(ExAllocatePoolWithTag(NonPagedPool, length, kTag));
    if (buffer == nullptr) break;
    std::memset(urb, 0, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST));
    auto &request = urb->UrbControlDescriptorRequest;
    request.Hdr.Length = sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST);
    request.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    request.TransferBuffer = buffer;
    request.TransferBufferLength = length;
    request.DescriptorType = USB_CONFIGURATION_DESCRIPTOR_TYPE;
    // A failed submit or a short answer frees this pass's buffer and yields null.
    if (!NT_SUCCESS(Submit(lower, urb)) || request.TransferBufferLength < sizeof(USB_CONFIGURATION_DESCRIPTOR)) {
      ExFreePoolWithTag(buffer, kTag);
      break;
    }
    if (pass == 1 || buffer->wTotalLength <= length) {
      configuration = buffer;
      break;
    }
    length = buffer->wTotalLength;
    ExFreePoolWithTag(buffer, kTag);
  }
  ExFreePoolWithTag(urb, kTag);
  return configuration;
}

NTSTATUS Configure(PnpTestUsb &usb) {
  // Drops any earlier configuration, so a repeated kUsbConfigure replaces it.
  ReleaseUsb(usb);
  PUSB_CONFIGURATION_DESCRIPTOR configuration = ReadConfiguration(usb.lower);
  if (configuration == nullptr) return STATUS_DEVICE_DATA_ERROR;
  // MIDI (2, alternate 0), playback (3, 1), capture (4, 1).
  USBD_INTERFACE_LIST_ENTRY list[4] = {};
  const LONG wanted[3][2] = {{2, 0}, {3, 1}, {4, 1}};
  // Entry 3 stays zero and ends the list. If any interface is missing, no URB is built and the
  // status stays STATUS_DEVICE_DATA_ERROR.
  for (int i = 0; i < 3; ++i)
    list[i].InterfaceDescriptor =
        USBD_ParseConfigurationDescriptorEx(configuration, configuration, wanted[i][0], wanted[i][1], -1, -1, -1);
  NTSTATUS status = STATUS_DEVICE_DATA_ERROR;
  PURB urb = nullptr;
  if (list[0].InterfaceDescriptor && list[1].InterfaceDescriptor && list[2].InterfaceDescriptor)
    urb = USBD_CreateConfigurationRequestEx(configuration, list);
  if (urb != nullptr) status = Submit(usb.lower, urb);
  if (NT_SUCCESS(status)) {
    // Kept until ReleaseUsb frees it. The pipe handles below come from the interface information
    // the request filled in.
    usb.configuration = urb;
    for (int i = 0; i < 3; ++i) {
      PUSBD_INTERFACE_INFORMATION info = list[i].Interface;
      for (ULONG p = 0; p < info->NumberOfPipes; ++p) {
        const USBD_PIPE_INFORMATION &pipe = info->Pipes[p];
        bool in = (pipe.EndpointAddress & 0x80) != 0;
        // Each pipe of the first interface goes by the direction bit of its endpoint address, and
        // a later pipe of the same direction replaces an earlier one.
        if (i == 0) (in ? usb.midiIn : usb.midiOut) = pipe.PipeHandle;
        if (i == 1 && !in && pipe.PipeType == UsbdPipeTypeIsochronous) usb.playback = pipe.PipeHandle;
        if (i == 2 && in && pipe.PipeType == UsbdPipeTypeIsochronous) {
          usb.capture = pipe.PipeHandle;
          // Kept to size the IN packets in Isochronous.
          usb.capturePacketBytes = pipe.MaximumPacketSize;
        }
      }
    }
  } else if (urb != nullptr) {
    // This URB was built by USBD_CreateConfigurationRequestEx rather than with kTag, so it is
    // freed without a tag.
    ExFreePool(urb);
  }
  // The descriptor is freed once parsed, whether or not the configuration took.
  ExFreePoolWithTag(configuration, kTag);
  return status;
}

NTSTATUS Bulk(USBD_PIPE_HANDLE pipe, bool in, PnpTestUsb &usb, const PnpTestUsbRequest &request,
              PnpTestUsbResult &result) {
  if (pipe == nullptr) return STATUS_INVALID_DEVICE_STATE;
  // Clipped to the data field: a request for 5000 bytes moves 2048.
  ULONG bytes = request.bytes < kUsbDataBytes ? request.bytes : kUsbDataBytes;
  auto *buffer = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, kUsbDataBytes, kTag));
  PURB urb = NewUrb(sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER));
  NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
  if (buffer != nullptr && urb != nullptr) {
    if (!in) std::memcpy(buffer, request.data, bytes);
    auto &transfer = urb->UrbBulkOrInterruptTransfer;
    transfer.Hdr.Length = sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER);
    transfer.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    transfer.PipeHandle = pipe;
    // OUT needs no flags; IN also accepts a transfer shorter than asked.
    transfer.TransferFlags = in ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0;
    transfer.TransferBuffer = buffer;
    transfer.TransferBufferLength = bytes;
    status = Submit(usb.lower, urb);
    // The stack updates TransferBufferLength to what moved. IN data is copied out only on success.
    result.bytes = transfer.TransferBufferLength;
    if (in && NT_SUCCESS(status)) std::memcpy(result.data, buffer, result.bytes);
  }
  if (urb != nullptr) ExFreePoolWithTag(urb, kTag);
  if (buffer != nullptr) ExFreePoolWithTag(buffer, kTag);
  return status;
}

NTSTATUS Isochronous(bool in, PnpTestUsb &usb, const PnpTestUsbRequest &request, PnpTestUsbResult &result) {
  USBD_PIPE_HANDLE pipe = in ? usb.capture : usb.playback;
  if (pipe == nullptr) return STATUS_INVALID_DEVICE_STATE;
  // An IN packet gets at most an eighth of the data: room for 8 sample
  // frames of capture, more than the clock gives at 48 kHz.
  const ULONG share = kUsbDataBytes / kUsbIsoPackets;
  // IN takes the pipe's packet size, capped at 256 bytes. OUT spreads the clipped request evenly:
  // 1000 bytes give 125 per packet, and 1001 still send only 1000.
  ULONG packet = in ? (usb.capturePacketBytes < share ? usb.capturePacketBytes : share)
                    : (request.bytes < kUsbDataBytes ? request.bytes : kUsbDataBytes) / kUsbIsoPackets;
  ULONG bytes = packet * kUsbIsoPackets;
  // An OUT request under 8 bytes, or a capture pipe with no packet size, yields 0 and is refused.
  if (bytes == 0 || bytes > kUsbDataBytes) return STATUS_INVALID_PARAMETER;
  const ULONG urbBytes = static_cast<ULONG>(GET_ISO_URB_SIZE(kUsbIsoPackets));
  auto *buffer = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, bytes, kTag));
  PURB urb = NewUrb(urbBytes);
  NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
  if (buffer != nullptr && urb != nullptr) {
    if (!in) std::memcpy(buffer, request.data, bytes);
    auto &iso = urb->UrbIsochronousTransfer;
    iso.Hdr.Length = static_cast<USHORT>(urbBytes);
    iso.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    iso.PipeHandle = pipe;
    iso.TransferFlags = USBD_START_ISO_TRANSFER_ASAP | (in ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0);
    iso.TransferBuffer = buffer;
    iso.TransferBufferLength = bytes;
    iso.NumberOfPackets = kUsbIsoPackets;
    // Packets lie back to back in the buffer.
    for (ULONG i = 0; i < kUsbIsoPackets; ++i) iso.IsoPacket[i].Offset = i * packet;
    status = Submit(usb.lower, urb);
    for (ULONG i = 0; i < kUsbIsoPackets; ++i) {
      // IN reports what each packet received, OUT the size it was given.
      result.packetBytes[i] = in ? iso.IsoPacket[i].Length : packet;
      result.packetStatus[i] = iso.IsoPacket[i].Status;
    }
    result.bytes = bytes;
  }
  if (urb != nullptr) ExFreePoolWithTag(urb, kTag);
  if (buffer != nullptr) ExFreePoolWithTag(buffer, kTag);
  return status;
}

}  // namespace

void RunUsbRequest(PnpTestUsb &usb, const PnpTestUsbRequest &request, PnpTestUsbResult &result) {
  // Fields an operation leaves untouched read as zero; an unknown operation answers
  // STATUS_INVALID_PARAMETER.
  std::memset(&result, 0, sizeof result);
  switch (request.operation) {
    case kUsbConfigure:
      result.status = Configure(usb);
      break;
    case kUsbMidiOut:
    case kUsbMidiIn: {
      bool in = request.operation == kUsbMidiIn;
      result.status = Bulk(in ? usb.midiIn : usb.midiOut, in, usb, request, result);
      break;
    }
    case kUsbIsoOut:
    case kUsbIsoIn:
      result.status = Isochronous(request.operation == kUsbIsoIn, usb, request, result);
      break;
    default:
      result.status = STATUS_INVALID_PARAMETER;
      break;
  }
}

// Also callable with nothing configured. Afterwards transfers fail with
// STATUS_INVALID_DEVICE_STATE until the next kUsbConfigure.
void ReleaseUsb(PnpTestUsb &usb) {
  if (usb.configuration != nullptr) ExFreePool(usb.configuration);
  usb.configuration = nullptr;
  usb.midiOut = usb.midiIn = usb.playback = usb.capture = nullptr;
  usb.capturePacketBytes = 0;
}
