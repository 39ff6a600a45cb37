// The kernel-streaming stand-in's driver and device: KsInitializeDriver
// takes over the driver object, AddDevice builds the FDO and its KSDEVICE
// above the PDO, and the FDO's requests are routed to the device, factory and
// filter layers.
#include <map>

#include "KsObjects.h"
#include "Runtime.h"

namespace Kernel::Ks {

namespace {

// Per-driver state: the device descriptor given to KsInitializeDriver, which AddDevice needs for
// each device it builds.
struct DriverRecord {
  const KSDEVICE_DESCRIPTOR *descriptor;
};

std::mutex driversLock;
// Maps each driver registered by KsInitializeDriver to its record. All reads and writes hold
// driversLock.
std::map<PDRIVER_OBJECT, DriverRecord *> drivers;

const KSDEVICE_DESCRIPTOR *DescriptorOf(PDRIVER_OBJECT driver) {
  std::lock_guard guard(driversLock);
  auto found = drivers.find(driver);
  return found == drivers.end() ? nullptr : found->second->descriptor;
}

NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  const KSDEVICE_DESCRIPTOR *descriptor = DescriptorOf(driver);
  // A driver not registered through KsInitializeDriver has no descriptor, and its devices are
  // refused.
  if (descriptor == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  PDEVICE_OBJECT fdo = nullptr;
  // The device extension holds only a pointer to the DeviceRecord, which DeviceOf reads back on
  // every request.
  NTSTATUS status = IoCreateDevice(driver, sizeof(DeviceRecord *), nullptr, FILE_DEVICE_KS, 0, FALSE, &fdo);
  if (!NT_SUCCESS(status)) return status;
  auto *device = NewRecord<DeviceRecord>(DeviceTag);
  if (device == nullptr) {
    // The FDO already exists, so it is deleted here to keep a failed add from leaving it behind.
    IoDeleteDevice(fdo);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  *static_cast<DeviceRecord **>(fdo->DeviceExtension) = device;
  InitializeHeader(device->header, ObjectKind::Device, device);
  KeInitializeSpinLock(&device->lock);
  KSDEVICE &ks = device->ks;
  ks.Descriptor = descriptor;
  ks.Bag = &device->header.bag;
  ks.FunctionalDeviceObject = fdo;
  ks.PhysicalDeviceObject = pdo;
  // Requests the device does not handle are sent to the device this attach returns (see PassDown).
  ks.NextDeviceObject = IoAttachDeviceToDeviceStack(fdo, pdo);
  ks.SystemPowerState = PowerSystemWorking;
  ks.DevicePowerState = PowerDeviceD0;
  fdo->Flags |= DO_POWER_PAGABLE;
  // Factories are built before the minidriver's Add callback. A failure in either goes through
  // DeleteDevice, which frees the factories made so far and detaches the FDO.
  status = CreateFactories(*device);
  if (NT_SUCCESS(status) && descriptor->Dispatch != nullptr && descriptor->Dispatch->Add != nullptr)
    status = descriptor->Dispatch->Add(&ks);
  if (!NT_SUCCESS(status)) {
    DeleteDevice(device);
    return status;
  }
  // The initializing flag is cleared only after every step has succeeded.
  fdo->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

// The record leaves the map under the lock and is freed outside it. A driver that was never
// registered is ignored.
void Unload(PDRIVER_OBJECT driver) {
  DriverRecord *record;
  {
    std::lock_guard guard(driversLock);
    auto found = drivers.find(driver);
    if (found == drivers.end()) return;
    record = found->second;
    drivers.erase(found);
  }
  DeleteRecord(record, DriverTag);
}

NTSTATUS DispatchUnsupported(PDEVICE_OBJECT, PIRP irp) { return Complete(irp, STATUS_INVALID_DEVICE_REQUEST); }

NTSTATUS PassDown(PDEVICE_OBJECT fdo, PIRP irp) {
  // Skipping the stack location hands the next driver the same parameters this one received.
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(DeviceOf(fdo)->ks.NextDeviceObject, irp);
}

}  // namespace

void InitializeHeader(ObjectHeader &header, ObjectKind kind, DeviceRecord *device) {
  header.kind = kind;
  header.device = device;
  KeInitializeMutex(&header.mutex, 0);
}

ObjectHeader *HeaderOf(PVOID object) {
  if (object == nullptr) return nullptr;
  // Every KS record places its ObjectHeader immediately before its public structure (the
  // static_assert below checks this), so the header is one header-size back from the public
  // pointer.
  auto *header = reinterpret_cast<ObjectHeader *>(object) - 1;
  // Only the four KS kinds are accepted; any other value in that slot yields null.
  switch (header->kind) {
    case ObjectKind::Device:
    case ObjectKind::Factory:
    case ObjectKind::Filter:
    case ObjectKind::Pin:
      return header;
  }
  return nullptr;
}

DeviceRecord *DeviceOf(PDEVICE_OBJECT fdo) { return *static_cast<DeviceRecord **>(fdo->DeviceExtension); }

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

void DeleteDevice(DeviceRecord *device) {
  // The FDO pointer is saved first because the record holding it is freed before the FDO is
  // deleted.
  PDEVICE_OBJECT fdo = device->ks.FunctionalDeviceObject;
  FreeFactories(*device);
  device->header.bag.FreeAll();
  // The detached flag keeps the FDO from being detached a second time.
  if (device->ks.NextDeviceObject != nullptr && !device->detached) IoDetachDevice(device->ks.NextDeviceObject);
  DeleteRecord(device, DeviceTag);
  IoDeleteDevice(fdo);
}

}  // namespace Kernel::Ks

using namespace Kernel::Ks;

// This layout lets HeaderOf step back from any public KS pointer, and lets a header pointer be
// cast to its FactoryRecord, FilterRecord or PinRecord.
static_assert(offsetof(DeviceRecord, ks) == sizeof(ObjectHeader) && offsetof(FilterRecord, ks) == sizeof(ObjectHeader) &&
              offsetof(FactoryRecord, ks) == sizeof(ObjectHeader) && offsetof(PinRecord, ks) == sizeof(ObjectHeader));

extern "C" {

NTSTATUS KsInitializeDriver(PDRIVER_OBJECT driver, PUNICODE_STRING, const KSDEVICE_DESCRIPTOR *descriptor) {
  if (driver == nullptr || driver->DriverExtension == nullptr) return STATUS_INVALID_PARAMETER;
  auto *record = NewRecord<DriverRecord>(DriverTag);
  if (record == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  record->descriptor = descriptor;
  {
    std::lock_guard guard(driversLock);
    drivers[driver] = record;
  }
  // Every major function defaults to failing with STATUS_INVALID_DEVICE_REQUEST; only the ones set
  // below are routed.
  for (PDRIVER_DISPATCH &dispatch : driver->MajorFunction) dispatch = &DispatchUnsupported;
  driver->MajorFunction[IRP_MJ_CREATE] = &DispatchCreate;
  driver->MajorFunction[IRP_MJ_CLEANUP] = &DispatchCleanup;
  driver->MajorFunction[IRP_MJ_CLOSE] = &DispatchClose;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = &DispatchDeviceControl;
  driver->MajorFunction[IRP_MJ_PNP] = &DispatchPnp;
  driver->MajorFunction[IRP_MJ_POWER] = &DispatchPower;
  // System-control requests are not handled here and go unchanged down the device stack.
  driver->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = &PassDown;
  driver->DriverExtension->AddDevice = &AddDevice;
  driver->DriverUnload = &Unload;
  return STATUS_SUCCESS;
}

void KsAcquireDevice(PKSDEVICE device) {
  PAGED_CODE();
  // Waits without a timeout on the device header's mutex; KsReleaseDevice releases the same mutex.
  KeWaitForSingleObject(&HeaderOf(device)->mutex, Executive, KernelMode, FALSE, nullptr);
}

void KsReleaseDevice(PKSDEVICE device) { KeReleaseMutex(&HeaderOf(device)->mutex, FALSE); }

PKSDEVICE KsGetDeviceForDeviceObject(PDEVICE_OBJECT fdo) { return &DeviceOf(fdo)->ks; }

PKSDEVICE KsGetDevice(PVOID object) {
  ObjectHeader *header = HeaderOf(object);
  // Any KS object resolves to its owning device through the header's device pointer, set when the
  // header was initialized.
  return header != nullptr ? &header->device->ks : nullptr;
}

// A pin's control mutex is its filter's.
static KMUTEX &ControlMutex(PVOID object) {
  ObjectHeader *header = HeaderOf(object);
  // A pin and its filter therefore serialize on the same mutex.
  if (header->kind == ObjectKind::Pin) return reinterpret_cast<PinRecord *>(header)->filter->header.mutex;
  return header->mutex;
}

void KsAcquireControl(PVOID object) {
  PAGED_CODE();
  KeWaitForSingleObject(&ControlMutex(object), Executive, KernelMode, FALSE, nullptr);
}

void KsReleaseControl(PVOID object) { KeReleaseMutex(&ControlMutex(object), FALSE); }

NTSTATUS KsAddItemToObjectBag(KSOBJECT_BAG bag, PVOID item, PFNKSFREE free) {
  // The bag is the one an object's Bag field points to; it is emptied with FreeAll when that
  // object is deleted.
  if (bag == nullptr || item == nullptr) return STATUS_INVALID_PARAMETER;
  return static_cast<ObjectBag *>(bag)->Add(item, free);
}

}  // extern "C"
