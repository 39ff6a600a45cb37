// The bus's side of Plug and Play and power for its one child: what a USB
// hub answers the PnP manager about the device on its port.
#include <cstdio>
#include <cstring>

#include <kernel/Pool.h>

#include "UsbPort.h"

namespace Kernel {

namespace {

constexpr ULONG kIdTag = PoolTag("UsId");

NTSTATUS Finish(PIRP irp, NTSTATUS status) {
  irp->IoStatus.Status = status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

}  // namespace

NTSTATUS UsbPort::DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  UsbPort &port = From(device);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  switch (stack->MinorFunction) {
    case IRP_MN_QUERY_INTERFACE:
      return port.QueryInterface(irp);
    case IRP_MN_QUERY_CAPABILITIES:
      if (stack->Parameters.DeviceCapabilities.Capabilities == nullptr) return Finish(irp, STATUS_INVALID_PARAMETER);
      port.QueryCapabilities(*stack->Parameters.DeviceCapabilities.Capabilities);
      return Finish(irp, STATUS_SUCCESS);
    case IRP_MN_QUERY_ID:
      if (stack->Parameters.QueryId.IdType != BusQueryHardwareIDs) break;
      return port.QueryHardwareIds(irp);
    case IRP_MN_START_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_REMOVE_DEVICE:
      return Finish(irp, STATUS_SUCCESS);
    default:
      break;
  }
  // What the bus does not handle completes with the status it came with.
  NTSTATUS status = irp->IoStatus.Status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// A bus-powered device without remote wake-up: queries and sets succeed,
// anything else (wait-wake) keeps its status.
NTSTATUS UsbPort::DispatchPower(PDEVICE_OBJECT, PIRP irp) {
  UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
  if (minor == IRP_MN_SET_POWER || minor == IRP_MN_QUERY_POWER) return Finish(irp, STATUS_SUCCESS);
  NTSTATUS status = irp->IoStatus.Status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// The hub's bits: a removable device on a numbered port, no serial number
// (so no unique id), no wake-up; D0 in S0 and D3 in every sleeping state.
// SurpriseRemovalOK is the function driver's to set.
void UsbPort::QueryCapabilities(DEVICE_CAPABILITIES &capabilities) const {
  capabilities.Removable = 1;
  capabilities.UniqueID = 0;
  capabilities.Address = portNumber_;
  capabilities.UINumber = portNumber_;
  capabilities.DeviceState[PowerSystemWorking] = PowerDeviceD0;
  for (int state = PowerSystemSleeping1; state < PowerSystemMaximum; ++state)
    capabilities.DeviceState[state] = PowerDeviceD3;
  capabilities.SystemWake = PowerSystemUnspecified;
  capabilities.DeviceWake = PowerDeviceUnspecified;
}

// A REG_MULTI_SZ from paged pool that the caller frees: the id with the
// device's revision, then the one without.
NTSTATUS UsbPort::QueryHardwareIds(PIRP irp) const {
  USHORT vendor = 0, product = 0, revision = 0;
  if (!function_.Identify(vendor, product, revision)) {
    NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
  }
  char text[80];
  int length = std::snprintf(text, sizeof text, "USB\\VID_%04X&PID_%04X&REV_%04X%cUSB\\VID_%04X&PID_%04X%c", vendor,
                             product, revision, '\0', vendor, product, '\0');
  auto *ids = static_cast<WCHAR *>(ExAllocatePoolWithTag(PagedPool, (length + 1) * sizeof(WCHAR), kIdTag));
  if (ids == nullptr) return Finish(irp, STATUS_INSUFFICIENT_RESOURCES);
  for (int i = 0; i < length; ++i) ids[i] = static_cast<WCHAR>(text[i]);
  ids[length] = 0;
  irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(ids);
  return Finish(irp, STATUS_SUCCESS);
}

}  // namespace Kernel
