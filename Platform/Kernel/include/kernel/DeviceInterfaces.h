// The device interfaces drivers registered, as the host lists them to user
// mode and resolves the paths user mode opens.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <wdm.h>

namespace Kernel {

struct DeviceInterface {
  // The user-mode path: \\?\<instance>#{category}\<reference string>, the
  // device instance id with # for \ (a bus-named instance in lower case).
  std::u16string path;
  GUID category;
  std::u16string reference;
  // The device it was registered for (a PDO); opens go to the top of its
  // stack (IoGetAttachedDevice).
  PDEVICE_OBJECT device;
};

// Names the device instance of a PDO, as its bus reports it; interfaces
// registered for the PDO from then on are named after it. A device without
// an instance id is a root device: ROOT\SYSTEM\<nnnn>, numbered in order of
// first registration and never reused.
void SetDeviceInstanceId(PDEVICE_OBJECT pdo, const std::u16string &instanceId);
// The instance id Windows forms for a USB device without a serial number:
// USB\VID_vvvv&PID_pppp\<parent id>&<port>; the same port gives the same id.
std::u16string UsbDeviceInstanceId(USHORT vendorId, USHORT productId, ULONG port);

// The key below HKEY_LOCAL_MACHINE that holds an interface's parameters
// (IoOpenDeviceInterfaceRegistryKey), for a link or a user-mode path of it;
// empty when the text names no interface.
std::u16string DeviceInterfaceKeyPath(const std::u16string &link);

// Interfaces currently enabled, in registration order.
std::vector<DeviceInterface> EnabledDeviceInterfaces();

// The enabled interface whose path equals `path` compared without case
// (\\.\ and \\?\ prefixes are the same); false when none does.
bool FindDeviceInterface(const std::u16string &path, DeviceInterface &found);

// Told of each interface that becomes enabled (true) and of each enabled one
// that is disabled or goes with its device (false), after the change, on
// the thread that made it and outside the host's locks. One observer (the
// machine's device notifications); an empty one stops the calls.
using DeviceInterfaceObserver = std::function<void(const DeviceInterface &, bool enabled)>;
void ObserveDeviceInterfaces(DeviceInterfaceObserver observer);

}  // namespace Kernel
