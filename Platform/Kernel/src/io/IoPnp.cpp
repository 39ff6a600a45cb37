// Requests the kernel's managers wait for: synchronous IRPs, the PnP and
// power requests, and the device properties kept from the bus's answers.
#include <kernel/PnpRequest.h>
#include <kernel/SynchronousIrp.h>

#include <cstring>

#include "Runtime.h"

namespace Kernel {

NTSTATUS CallDriverAndWait(PDEVICE_OBJECT device, PIRP irp) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoSetCompletionRoutine(
      irp,
      [](PDEVICE_OBJECT, PIRP, PVOID context) -> NTSTATUS {
        KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
        return STATUS_MORE_PROCESSING_REQUIRED;
      },
      &done, TRUE, TRUE, TRUE);
  if (IoCallDriver(device, irp) == STATUS_PENDING) KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  return irp->IoStatus.Status;
}

NTSTATUS SendPnpRequest(PDEVICE_OBJECT device, UCHAR major, UCHAR minor,
                        const std::function<void(IO_STACK_LOCATION &)> &fill, ULONG_PTR *information) {
  PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = major;
  next->MinorFunction = minor;
  if (fill) fill(*next);
  NTSTATUS status = CallDriverAndWait(device, irp);
  if (information != nullptr) *information = irp->IoStatus.Information;
  IoFreeIrp(irp);
  return status;
}

}  // namespace Kernel

using namespace Kernel;

extern "C" {

// The hardware ids come from the bus (IRP_MN_QUERY_ID), as the PnP manager
// read them when the device arrived; a device the bus does not answer for
// is not a physical device object.
NTSTATUS IoGetDeviceProperty(PDEVICE_OBJECT device, DEVICE_REGISTRY_PROPERTY property, ULONG bufferLength,
                             PVOID propertyBuffer, PULONG resultLength) {
  if (device == nullptr || resultLength == nullptr) return STATUS_INVALID_PARAMETER;
  if (property != DevicePropertyHardwareID) {
    Runtime::Trace("IoGetDeviceProperty: property " + std::to_string(property) + " is not implemented");
    return STATUS_NOT_IMPLEMENTED;
  }
  ULONG_PTR answer = 0;
  NTSTATUS status = SendPnpRequest(
      device, IRP_MJ_PNP, IRP_MN_QUERY_ID, [](IO_STACK_LOCATION &stack) { stack.Parameters.QueryId.IdType = BusQueryHardwareIDs; },
      &answer);
  auto *ids = reinterpret_cast<const WCHAR *>(answer);
  if (!NT_SUCCESS(status) || ids == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  // A REG_MULTI_SZ ends with an empty string.
  size_t units = 0;
  while (ids[units] != 0 || ids[units + 1] != 0) ++units;
  auto bytes = static_cast<ULONG>((units + 2) * sizeof(WCHAR));
  *resultLength = bytes;
  if (propertyBuffer == nullptr || bufferLength < bytes) {
    status = STATUS_BUFFER_TOO_SMALL;
  } else {
    std::memcpy(propertyBuffer, ids, bytes);
    status = STATUS_SUCCESS;
  }
  ExFreePool(const_cast<WCHAR *>(ids));
  return status;
}

}  // extern "C"
