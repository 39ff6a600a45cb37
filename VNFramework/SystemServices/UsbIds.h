// The USB vendor and product ids that a device's hardware id or interface
// path names ("USB\VID_8C3F&PID_C3D7&MI_01", "\\?\usb#vid_8c3f&pid_c3d7#...").
#pragma once

#include <windows.h>

#include <string_view>

namespace VN {

struct UsbIds {
  WORD vendorId = 0;
  WORD productId = 0;
};

// The four characters after the first "VID_" and after the first "PID_"
// (found in the upper-cased text) read as hex digits, most significant
// first; a character that is no digit, or one past the text's end, counts
// 0. An id whose marker is missing is 0.
UsbIds ParseUsbIds(std::u16string_view text);

}  // namespace VN
