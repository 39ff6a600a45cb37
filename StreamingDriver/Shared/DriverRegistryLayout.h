// The names of the driver's registry entries that the kernel driver and the
// user-mode programs (client library, broker, installer) both use: the
// package key, the device-type key and the driver's tuning value. Basic types
// only, so that kernel code can include it; the user-mode layout
// (VNFramework's SystemServices/RegistryLayout.h) builds on it.
#pragma once

#include <winnt.h>

namespace RegistryLayout {

// The package GUID, which names the driver key.
inline constexpr WCHAR kPackageGuidText[] = u"{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}";

// The driver key lives under HKEY_LOCAL_MACHINE in the 32-bit view: a 64-bit
// program reaches it through the alternate view, the 64-bit kernel through
// the Wow6432Node path.
inline constexpr WCHAR kDriversPath[] = u"Software\\ZARN\\Audio\\Drivers";
inline constexpr WCHAR kDriverKeyPath[] = u"Software\\ZARN\\Audio\\Drivers\\{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}";
inline constexpr WCHAR kKernelDriverKeyPath[] =
    u"\\Registry\\Machine\\Software\\Wow6432Node\\ZARN\\Audio\\Drivers\\{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}";

// The device-type key below the driver key: the DeviceTypeId bytes
// {0x04030201, vendor 0x8C3F, product 0xC3D7, 0xADFBCADE} in hexadecimal.
// The driver forms it from the device's ids: the prefix, each id as the
// eight hexadecimal digits of its bytes in memory order, the suffix.
inline constexpr WCHAR kDeviceTypeKeyName[] = u"010203043F8C0000D7C30000DECAFBAD";
inline constexpr WCHAR kDeviceTypeKeyPrefix[] = u"01020304";
inline constexpr WCHAR kDeviceTypeKeySuffix[] = u"DECAFBAD";
// REG_DWORD in the device-type key, owned by the kernel driver alone.
inline constexpr WCHAR kExpectedCaptureCallbackDelayValue[] = u"ExpectedCaptureCallbackDelay";

}  // namespace RegistryLayout
