// What the attach and detach read from a control filter's interface path
// (\\?\usb#vid_8c3f&pid_c3d7#<instance>#{category}\<reference string>):
// whether it is the package's control filter, the USB ids that name its
// device-type key, and the ids of the registry layout built from them.
#pragma once

#include <windows.h>

#include <array>
#include <string>
#include <string_view>

namespace Plugwatch {

using IdBytes = std::array<BYTE, 16>;

struct UsbIds {
  WORD vendorId = 0;
  WORD productId = 0;
};

// The path holds the package GUID's text (the driver's reference string),
// compared without case.
bool NamesPackageControlFilter(std::u16string_view path);

// The four characters after the first "VID_" and after the first "PID_"
// (found in the upper-cased path) read as hex digits, most significant
// first; a character that is no digit, or one past the path's end, counts
// 0. An id whose marker is missing is 0.
UsbIds ParseVidPidFromPath(std::u16string_view path);

// DeviceTypeId: u32 0x04030201, the vendor id, the product id, u32
// 0xADFBCADE, each little-endian.
IdBytes DeviceTypeIdOf(UsbIds ids);
// InstanceId: 15 zero bytes and the instance number.
IdBytes InstanceIdOf(BYTE number);

// Equal ignoring the case of ASCII letters (interface paths are ASCII).
bool PathsEqualIgnoringCase(std::u16string_view a, std::u16string_view b);

}  // namespace Plugwatch
