// The device interfaces drivers registered, as the host lists them to user
// mode and resolves the paths user mode opens.
#pragma once

#include <string>
#include <vector>

#include <wdm.h>

namespace Kernel {

struct DeviceInterface {
  // The user-mode path: \\?\<instance>#{category}\<reference string>.
  std::u16string path;
  GUID category;
  std::u16string reference;
  PDEVICE_OBJECT device;
};

// Interfaces currently enabled, in registration order.
std::vector<DeviceInterface> EnabledDeviceInterfaces();

// The enabled interface whose path equals `path` compared without case
// (\\.\ and \\?\ prefixes are the same); false when none does.
bool FindDeviceInterface(const std::u16string &path, DeviceInterface &found);

}  // namespace Kernel
