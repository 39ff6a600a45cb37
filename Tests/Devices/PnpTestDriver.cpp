// A small function driver for the machine's PnP tests (test code only): the
// daemon loads it as the driver of plugged Tavras. Its device sits on the
// bus PDO, logs every PnP and power request, reads the hardware ids at
// start, publishes an interface while started, sends the Tavra MIDI and
// isochronous traffic on request (PnpTestUsb) and tears down at removal as
// a WDM function driver does.
#include <wdm.h>

#include <cstring>

#include <kernel/Pool.h>
#include <kernel/SynchronousIrp.h>

#include "PnpTestDriverIoctls.h"
#include "PnpTestUsb.h"

namespace {

// Pool tag for the copy of a USB request's input.
constexpr ULONG kRequestTag = Kernel::PoolTag("PnpR");

// Zeroed in AddDevice. The lock guards state, which Log writes and DispatchControl copies out.
struct Extension {
  PDEVICE_OBJECT lower;
  UNICODE_STRING link;
  KSPIN_LOCK lock;
  PnpTestState state;
  PnpTestUsb usb;
};

Extension &ExtensionOf(PDEVICE_OBJECT device) { return *static_cast<Extension *>(device->DeviceExtension); }

// Appends one entry under the lock. Once the 60-byte log is full, later entries are dropped and
// count stays at 60.
void Log(Extension &extension, uint8_t entry) {
  KIRQL irql;
  KeAcquireSpinLock(&extension.lock, &irql);
  if (extension.state.count < sizeof extension.state.log) extension.state.log[extension.state.count++] = entry;
  KeReleaseSpinLock(&extension.lock, irql);
}

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// Hands the IRP on with this driver's stack location skipped; the lower driver completes it.
NTSTATUS PassDown(Extension &extension, PIRP irp) {
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(extension.lower, irp);
}

// Sends the IRP down and waits for the lower device's answer; the IRP is
// ours again afterwards.
NTSTATUS ForwardAndWait(Extension &extension, PIRP irp) {
  IoCopyCurrentIrpStackLocationToNext(irp);
  return Kernel::CallDriverAndWait(extension.lower, irp);
}

// The first call, with no buffer, learns the needed length, and its status is kept for the tests.
// The ids are read only when they fit the 128-byte field, zeroed beforehand so a shorter list
// leaves zero padding.
void ReadHardwareIds(PDEVICE_OBJECT pdo, PnpTestState &state) {
  ULONG length = 0;
  state.nullBufferStatus = IoGetDeviceProperty(pdo, DevicePropertyHardwareID, 0, nullptr, &length);
  state.hardwareIdBytes = length;
  std::memset(state.hardwareIds, 0, sizeof state.hardwareIds);
  if (length <= sizeof state.hardwareIds)
    IoGetDeviceProperty(pdo, DevicePropertyHardwareID, sizeof state.hardwareIds, state.hardwareIds, &length);
}

NTSTATUS DispatchPnp(PDEVICE_OBJECT device, PIRP irp) {
  Extension &extension = ExtensionOf(device);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  // Every PnP request is logged before it is handled, including those passed down untouched.
  Log(extension, stack->MinorFunction);
  switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE: {
      // Start goes down first and is finished here after the lower device has started. The
      // interface is enabled only on success.
      NTSTATUS status = ForwardAndWait(extension, irp);
      if (NT_SUCCESS(status)) {
        PDEVICE_OBJECT pdo = extension.lower;
        ReadHardwareIds(pdo, extension.state);
        IoSetDeviceInterfaceState(&extension.link, TRUE);
      }
      return Complete(irp, status);
    }
    case IRP_MN_QUERY_CAPABILITIES: {
      NTSTATUS status = ForwardAndWait(extension, irp);
      // Set after the lower device filled in the capabilities, so its answer is kept apart from
      // this one flag.
      if (NT_SUCCESS(status)) stack->Parameters.DeviceCapabilities.Capabilities->SurpriseRemovalOK = 1;
      return Complete(irp, status);
    }
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
      IoSetDeviceInterfaceState(&extension.link, FALSE);
      // The status is set to success before passing down, as WDM asks of these requests.
      irp->IoStatus.Status = STATUS_SUCCESS;
      return PassDown(extension, irp);
    case IRP_MN_REMOVE_DEVICE: {
      IoSetDeviceInterfaceState(&extension.link, FALSE);
      irp->IoStatus.Status = STATUS_SUCCESS;
      // The request goes down before teardown. The extension lives in the device, so nothing
      // touches it after IoDeleteDevice, and the saved status is returned.
      NTSTATUS status = PassDown(extension, irp);
      ReleaseUsb(extension.usb);
      IoDetachDevice(extension.lower);
      RtlFreeUnicodeString(&extension.link);
      IoDeleteDevice(device);
      return status;
    }
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
      irp->IoStatus.Status = STATUS_SUCCESS;
      return PassDown(extension, irp);
    default:
      return PassDown(extension, irp);
  }
}

NTSTATUS DispatchPower(PDEVICE_OBJECT device, PIRP irp) {
  Extension &extension = ExtensionOf(device);
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  // A power request logs two entries: a set-power to D3 logs 0x82, then 4.
  Log(extension, static_cast<uint8_t>(kPowerMark | stack->MinorFunction));
  Log(extension, static_cast<uint8_t>(stack->Parameters.Power.State.DeviceState));
  return PassDown(extension, irp);
}

// Create, cleanup and close keep no per-file state and always succeed.
NTSTATUS DispatchFile(PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_SUCCESS); }

// A USB request: the buffered input is copied out first, since the result
// goes into the same buffer.
NTSTATUS UsbRequest(Extension &extension, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  // Buffered I/O uses one system buffer for both directions, so both the request and the result
  // must fit.
  if (stack->Parameters.DeviceIoControl.InputBufferLength < sizeof(PnpTestUsbRequest) ||
      stack->Parameters.DeviceIoControl.OutputBufferLength < sizeof(PnpTestUsbResult))
    return Complete(irp, STATUS_BUFFER_TOO_SMALL);
  auto *request =
      static_cast<PnpTestUsbRequest *>(ExAllocatePoolWithTag(NonPagedPool, sizeof(PnpTestUsbRequest), kRequestTag));
  if (request == nullptr) return Complete(irp, STATUS_INSUFFICIENT_RESOURCES);
  std::memcpy(request, irp->AssociatedIrp.SystemBuffer, sizeof *request);
  RunUsbRequest(extension.usb, *request, *static_cast<PnpTestUsbResult *>(irp->AssociatedIrp.SystemBuffer));
  ExFreePoolWithTag(request, kRequestTag);
  return Complete(irp, STATUS_SUCCESS, sizeof(PnpTestUsbResult));
}

NTSTATUS DispatchControl(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  Extension &extension = ExtensionOf(device);
  if (stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_PNP_TEST_USB) return UsbRequest(extension, irp);
  if (stack->Parameters.DeviceIoControl.IoControlCode != IOCTL_PNP_TEST_STATE)
    return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  if (stack->Parameters.DeviceIoControl.OutputBufferLength < sizeof(PnpTestState))
    return Complete(irp, STATUS_BUFFER_TOO_SMALL);
  KIRQL irql;
  // Copied under the lock so that count and log agree with each other.
  KeAcquireSpinLock(&extension.lock, &irql);
  std::memcpy(irp->AssociatedIrp.SystemBuffer, &extension.state, sizeof(PnpTestState));
  KeReleaseSpinLock(&extension.lock, irql);
  return Complete(irp, STATUS_SUCCESS, sizeof(PnpTestState));
}

NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  PDEVICE_OBJECT device = nullptr;
  NTSTATUS status = IoCreateDevice(driver, sizeof(Extension), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  Extension &extension = ExtensionOf(device);
  // Zeroing gives an empty log, and null pipes and no configuration until kUsbConfigure.
  std::memset(&extension, 0, sizeof extension);
  KeInitializeSpinLock(&extension.lock);
  // Registered here but enabled only at start, and disabled at stop, surprise removal and removal.
  status = IoRegisterDeviceInterface(device, &kPnpTestCategory, nullptr, &extension.link);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(device);
    return status;
  }
  device->Flags |= DO_BUFFERED_IO;
  extension.lower = IoAttachDeviceToDeviceStack(device, pdo);
  // The USB helper sends its URBs to the same lower device the PnP requests go to.
  extension.usb.lower = extension.lower;
  // Once cleared, the device can receive requests.
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

// Nothing to free at unload, since each device is deleted at its removal.
void Unload(PDRIVER_OBJECT) {}

}  // namespace

// Registers AddDevice and the dispatch routines; devices exist only after the PnP manager calls
// AddDevice.
extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->DriverExtension->AddDevice = &AddDevice;
  driver->MajorFunction[IRP_MJ_PNP] = &DispatchPnp;
  driver->MajorFunction[IRP_MJ_POWER] = &DispatchPower;
  driver->MajorFunction[IRP_MJ_CREATE] = &DispatchFile;
  driver->MajorFunction[IRP_MJ_CLEANUP] = &DispatchFile;
  driver->MajorFunction[IRP_MJ_CLOSE] = &DispatchFile;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = &DispatchControl;
  driver->DriverUnload = &Unload;
  return STATUS_SUCCESS;
}
