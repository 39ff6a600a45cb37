// The text names of the 16-byte ids of the registry layout (RegistryLayout.h):
// a DeviceTypeId names its device-type key and an InstanceId its instance key
// as 32 upper-case hexadecimal digits, high nibble first, in byte order; the
// device id text joins both after "DeviceID".
#pragma once

#include <windows.h>

#include <span>

#include "Utilities/Storage/StringT.h"

namespace VN::RegistryLayout {

inline constexpr int kIdBytes = 16;
inline constexpr int kIdHexDigits = 2 * kIdBytes;
inline constexpr WCHAR kDeviceIdTextPrefix[] = u"DeviceID";

StringW FormatIdBytesHex(std::span<const BYTE, kIdBytes> bytes);
// Each pair of characters gives one byte; 0-9, A-F and a-f are digits, any
// other character (and a missing one past the text's end) counts as 0.
void ParseIdBytesHex(const StringW &text, std::span<BYTE, kIdBytes> out);
StringW MakeDeviceIdText(std::span<const BYTE, kIdBytes> deviceType, std::span<const BYTE, kIdBytes> instance);

}  // namespace VN::RegistryLayout
