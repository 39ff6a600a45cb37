// The text that names one device instance to its broker: "DeviceID" followed
// by the 64 upper-case hexadecimal digits of the 32-byte device id in byte
// order (the device-type id, then the instance id). It is the broker's
// command-line argument and, sanitised, the base of its pipe names; the
// broker and the client library build the names here so that they match.
#pragma once

#include <cstddef>
#include <span>

#include <windows.h>

#include "Utilities/Storage/StringT.h"

inline constexpr size_t kDeviceIdSize = 32;

VN::StringW FormatDeviceIdText(std::span<const BYTE, kDeviceIdSize> id);

// Accepts exactly "DeviceID" and 64 upper-case hexadecimal digits, since the
// text becomes registry paths and object names; `id` is written only then.
bool ParseDeviceIdText(const WCHAR *text, std::span<BYTE, kDeviceIdSize> id);

// Each of \/:*?"<>|&;,^() becomes an underscore.
VN::StringW SanitizeDeviceIdText(const VN::StringW &text);

// "\\.\pipe\S" and "\\.\pipe\N" followed by the sanitised text.
VN::StringW RequestPipeName(const VN::StringW &deviceIdText);
VN::StringW NotificationPipeName(const VN::StringW &deviceIdText);
