// PnP and power requests of a kernel-streaming device: each reaches the
// descriptor's dispatch entry in the order a function driver handles it
// (after the bus for start, cancels and capabilities, before it otherwise),
// and the device's interfaces follow its state.
#include "KsObjects.h"
#include "Runtime.h"

namespace Kernel::Ks {

namespace {

NTSTATUS SignalLower(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// Sends the request down the stack and waits for it (PASSIVE_LEVEL); the
// IRP is back in this driver's hands with the lower drivers' status.
NTSTATUS ForwardAndWait(DeviceRecord &device, PIRP irp) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, &SignalLower, &done, TRUE, TRUE, TRUE);
  if (IoCallDriver(device.ks.NextDeviceObject, irp) == STATUS_PENDING)
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  return irp->IoStatus.Status;
}

NTSTATUS PassDown(DeviceRecord &device, PIRP irp) {
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(device.ks.NextDeviceObject, irp);
}

const KSDEVICE_DISPATCH *DispatchOf(DeviceRecord &device) {
  return device.ks.Descriptor != nullptr ? device.ks.Descriptor->Dispatch : nullptr;
}

NTSTATUS Start(DeviceRecord &device, PIRP irp) {
  // Already started: nothing reaches the minidriver or the bus.
  if (device.ks.Started) return Complete(irp, STATUS_SUCCESS);
  NTSTATUS status = ForwardAndWait(device, irp);
  const KSDEVICE_DISPATCH *dispatch = DispatchOf(device);
  if (NT_SUCCESS(status) && dispatch != nullptr && dispatch->Start != nullptr) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    status = dispatch->Start(&device.ks, irp, stack->Parameters.StartDevice.AllocatedResourcesTranslated,
                             stack->Parameters.StartDevice.AllocatedResources);
  }
  if (NT_SUCCESS(status) && dispatch != nullptr && dispatch->PostStart != nullptr)
    status = dispatch->PostStart(&device.ks);
  if (NT_SUCCESS(status)) {
    device.ks.Started = TRUE;
    SetFactoriesState(device, true);
  }
  return Complete(irp, status, irp->IoStatus.Information);
}

// QUERY_STOP and QUERY_REMOVE: the minidriver may veto, then the bus.
NTSTATUS Query(DeviceRecord &device, PIRP irp, PFNKSDEVICEIRP entry) {
  NTSTATUS status = entry != nullptr ? entry(&device.ks, irp) : STATUS_SUCCESS;
  if (!NT_SUCCESS(status)) return Complete(irp, status);
  irp->IoStatus.Status = STATUS_SUCCESS;
  return PassDown(device, irp);
}

// CANCEL_STOP and CANCEL_REMOVE: the bus first, then the minidriver.
NTSTATUS Cancel(DeviceRecord &device, PIRP irp, PFNKSDEVICEIRPVOID entry) {
  irp->IoStatus.Status = STATUS_SUCCESS;
  ForwardAndWait(device, irp);
  if (entry != nullptr) entry(&device.ks, irp);
  return Complete(irp, STATUS_SUCCESS);
}

// STOP and SURPRISE_REMOVAL: the device stops being started before the
// minidriver hears of it. A stop's interfaces go first; a surprise
// removal's go after the minidriver's entry, because applications hear of a
// removal only once its drivers have: a client that stops its pin at the
// news must find the minidriver knowing that its device is gone. After a
// STOP the run-time factories created to go at stop go.
NTSTATUS Halt(DeviceRecord &device, PIRP irp, PFNKSDEVICEIRPVOID entry, bool stop) {
  device.ks.Started = FALSE;
  if (stop) SetFactoriesState(device, false);
  if (entry != nullptr) entry(&device.ks, irp);
  if (stop) FreeStopFactories(device);
  if (!stop) SetFactoriesState(device, false);
  irp->IoStatus.Status = STATUS_SUCCESS;
  return PassDown(device, irp);
}

// REMOVE_DEVICE as the PnP manager sends it, also to a device still started
// (Stop is not called first). The FDO leaves the PDO's stack now, as a
// function driver detaches at removal, so the bus may delete its PDO; the
// FDO itself goes once its last filter is closed (its requests no longer
// reach the bus: `NextDeviceObject` is left as it was, as Windows leaves it).
NTSTATUS Remove(DeviceRecord &device, PIRP irp, PFNKSDEVICEIRPVOID entry) {
  device.ks.Started = FALSE;
  SetFactoriesState(device, false);
  if (entry != nullptr) entry(&device.ks, irp);
  irp->IoStatus.Status = STATUS_SUCCESS;
  NTSTATUS status = PassDown(device, irp);
  // Before `removed` is set: until then no close deletes the device.
  IoDetachDevice(device.ks.NextDeviceObject);
  device.detached = true;
  bool deleteNow;
  {
    KIRQL irql;
    KeAcquireSpinLock(&device.lock, &irql);
    device.removed = true;
    deleteNow = device.openFilters == 0;
    KeReleaseSpinLock(&device.lock, irql);
  }
  if (deleteNow) DeleteDevice(&device);
  return status;
}

NTSTATUS QueryCapabilities(DeviceRecord &device, PIRP irp, PFNKSDEVICEQUERYCAPABILITIES entry) {
  NTSTATUS status = ForwardAndWait(device, irp);
  PDEVICE_CAPABILITIES capabilities = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities;
  if (NT_SUCCESS(status) && entry != nullptr) status = entry(&device.ks, irp, capabilities);
  return Complete(irp, status, irp->IoStatus.Information);
}

DEVICE_POWER_STATE DeviceStateFor(SYSTEM_POWER_STATE state) {
  return state == PowerSystemWorking ? PowerDeviceD0 : PowerDeviceD3;
}

}  // namespace

NTSTATUS DispatchPnp(PDEVICE_OBJECT fdo, PIRP irp) {
  DeviceRecord &device = *DeviceOf(fdo);
  const KSDEVICE_DISPATCH *dispatch = DispatchOf(device);
  auto entry = [&](auto member) { return dispatch != nullptr ? dispatch->*member : nullptr; };
  switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE:
      return Start(device, irp);
    case IRP_MN_QUERY_STOP_DEVICE:
      return Query(device, irp, entry(&KSDEVICE_DISPATCH::QueryStop));
    case IRP_MN_CANCEL_STOP_DEVICE:
      return Cancel(device, irp, entry(&KSDEVICE_DISPATCH::CancelStop));
    case IRP_MN_STOP_DEVICE:
      return Halt(device, irp, entry(&KSDEVICE_DISPATCH::Stop), true);
    case IRP_MN_QUERY_REMOVE_DEVICE:
      return Query(device, irp, entry(&KSDEVICE_DISPATCH::QueryRemove));
    case IRP_MN_CANCEL_REMOVE_DEVICE:
      return Cancel(device, irp, entry(&KSDEVICE_DISPATCH::CancelRemove));
    case IRP_MN_SURPRISE_REMOVAL:
      return Halt(device, irp, entry(&KSDEVICE_DISPATCH::SurpriseRemoval), false);
    case IRP_MN_REMOVE_DEVICE:
      return Remove(device, irp, entry(&KSDEVICE_DISPATCH::Remove));
    case IRP_MN_QUERY_CAPABILITIES:
      return QueryCapabilities(device, irp, entry(&KSDEVICE_DISPATCH::QueryCapabilities));
    default:
      return PassDown(device, irp);
  }
}

NTSTATUS DispatchPower(PDEVICE_OBJECT fdo, PIRP irp) {
  DeviceRecord &device = *DeviceOf(fdo);
  const KSDEVICE_DISPATCH *dispatch = DispatchOf(device);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  const auto &power = stack->Parameters.Power;
  KSDEVICE &ks = device.ks;
  if (stack->MinorFunction == IRP_MN_QUERY_POWER) {
    bool deviceState = power.Type == DevicePowerState;
    DEVICE_POWER_STATE deviceTo = deviceState ? power.State.DeviceState : DeviceStateFor(power.State.SystemState);
    SYSTEM_POWER_STATE systemTo = deviceState ? ks.SystemPowerState : power.State.SystemState;
    NTSTATUS status = dispatch != nullptr && dispatch->QueryPower != nullptr
                          ? dispatch->QueryPower(&ks, irp, deviceTo, ks.DevicePowerState, systemTo,
                                                 ks.SystemPowerState, static_cast<POWER_ACTION>(power.ShutdownType))
                          : STATUS_SUCCESS;
    if (!NT_SUCCESS(status)) return Complete(irp, status);
  } else if (stack->MinorFunction == IRP_MN_SET_POWER) {
    if (power.Type == SystemPowerState) {
      ks.SystemPowerState = power.State.SystemState;
    } else if (power.State.DeviceState != ks.DevicePowerState) {
      DEVICE_POWER_STATE from = ks.DevicePowerState;
      ks.DevicePowerState = power.State.DeviceState;
      if (dispatch != nullptr && dispatch->SetPower != nullptr)
        dispatch->SetPower(&ks, irp, power.State.DeviceState, from);
    }
  }
  irp->IoStatus.Status = STATUS_SUCCESS;
  return PassDown(device, irp);
}

}  // namespace Kernel::Ks
