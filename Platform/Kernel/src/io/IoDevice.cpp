// Device objects and their stacks. Deleting a device is where the verifier
// looks for IRPs still out in it or below it.
#include <cstdio>
#include <cstdlib>

#include "Runtime.h"

namespace Kernel {
// Defined with the interface registry. It withdraws and forgets the device's interfaces.
void ForgetDeviceInterfaces(PDEVICE_OBJECT device);
}

using namespace Kernel;

extern "C" {

// The device and its extension share one zeroed calloc block, with the extension rounded up to 16
// bytes and placed right after the DEVICE_OBJECT, so a 20-byte extension takes 32. Size records
// the unrounded total. The new device becomes the head of the driver's device list.
NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG extensionSize, PUNICODE_STRING, ULONG deviceType,
                        ULONG characteristics, BOOLEAN, PDEVICE_OBJECT *device) {
  size_t total = sizeof(DEVICE_OBJECT) + ((extensionSize + 15) & ~15u);
  auto *object = static_cast<PDEVICE_OBJECT>(std::calloc(1, total));
  if (object == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  object->Type = 3;
  object->Size = static_cast<USHORT>(sizeof(DEVICE_OBJECT) + extensionSize);
  object->DriverObject = driver;
  object->DeviceType = deviceType;
  object->Characteristics = characteristics;
  object->Flags = DO_DEVICE_INITIALIZING;
  object->StackSize = 1;
  object->DeviceExtension = extensionSize != 0 ? object + 1 : nullptr;
  object->NextDevice = driver->DeviceObject;
  driver->DeviceObject = object;
  *device = object;
  return STATUS_SUCCESS;
}

void IoDeleteDevice(PDEVICE_OBJECT device) {
  Runtime &runtime = Runtime::Get();
  // The outstanding list is always gathered, but it is reported only while the verifier is on.
  std::vector<PIRP> outstanding = runtime.Irps().OutstandingAtRemove(device);
  if (Verifier::Enabled())
    for (PIRP irp : outstanding) {
      char text[96];
      std::snprintf(text, sizeof text, "IRP %p still out when device %p was deleted", static_cast<void *>(irp),
                    static_cast<void *>(device));
      runtime.GetVerifier().Report(VerifierRule::IrpOutstandingAtRemove, text);
    }
  // Interfaces are withdrawn, and the observer told, before the device is unlinked and freed, so
  // no registered interface keeps this device's pointer.
  ForgetDeviceInterfaces(device);
  // Walks pointers to links, so removing the head and removing a middle entry are the same step. A
  // device missing from the list is still freed.
  for (PDEVICE_OBJECT *link = &device->DriverObject->DeviceObject; *link != nullptr; link = &(*link)->NextDevice)
    if (*link == device) {
      *link = device->NextDevice;
      break;
    }
  std::free(device);
}

// Attaches above the current top of target's stack, not necessarily target itself. source gets one
// stack location more than that top: a top with StackSize 2 gives source 3. The returned device is
// the one below source.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target) {
  PDEVICE_OBJECT top = target;
  while (top->AttachedDevice != nullptr) top = top->AttachedDevice;
  top->AttachedDevice = source;
  source->StackSize = static_cast<CCHAR>(top->StackSize + 1);
  Runtime::Get().Irps().Attached(source, top);
  return top;
}

// Clears only the link from target to the device above it.
void IoDetachDevice(PDEVICE_OBJECT target) { target->AttachedDevice = nullptr; }

PDEVICE_OBJECT IoGetAttachedDevice(PDEVICE_OBJECT device) {
  while (device->AttachedDevice != nullptr) device = device->AttachedDevice;
  return device;
}

// True when the host's major version is higher, or equal with a minor version at least as high. A
// host at 1.15 answers yes to 1.6 and no to 2.0.
BOOLEAN IoIsWdmVersionAvailable(UCHAR major, UCHAR minor) {
  const HostOptions &options = Runtime::Get().Options();
  return options.wdmMajor > major || (options.wdmMajor == major && options.wdmMinor >= minor);
}

}  // extern "C"
