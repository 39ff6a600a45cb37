// What the attach and detach read from a control filter's interface path
// (\\?\usb#vid_8c3f&pid_c3d7#<instance>#{category}\<reference string>):
// whether it is the package's control filter, the USB ids that name its
// device-type key, and the ids of the registry layout built from them.
#pragma once

#include <windows.h>

#include <array>
#include <string>
#include <string_view>

#include "SystemServices/UsbIds.h"

namespace Plugwatch {

using IdBytes = std::array<BYTE, 16>;
using VN::UsbIds;

// The path holds the package GUID's text (the driver's reference string),
// compared without case.
bool NamesPackageControlFilter(std::u16string_view path);

// The path's USB ids (VN::ParseUsbIds).
inline UsbIds ParseVidPidFromPath(std::u16string_view path) { return VN::ParseUsbIds(path); }

// DeviceTypeId: u32 0x04030201, the vendor id, the product id, u32
// 0xADFBCADE, each little-endian.
IdBytes DeviceTypeIdOf(UsbIds ids);
// InstanceId: 15 zero bytes and the instance number.
IdBytes InstanceIdOf(BYTE number);

// Equal ignoring the case of ASCII letters (interface paths are ASCII).
bool PathsEqualIgnoringCase(std::u16string_view a, std::u16string_view b);

}  // namespace Plugwatch
