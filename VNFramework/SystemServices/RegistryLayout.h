// The registry layout that the installer package and the device monitor
// service own and the client library, the broker and the kernel driver
// read: key and value names and paths.
#pragma once

#include <windows.h>

#include "SystemServices/RegistryKey.h"

namespace VN::RegistryLayout {

// The package GUID, which names the driver key.
inline constexpr WCHAR kPackageGuidText[] = u"{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}";

// The driver key lives under HKEY_LOCAL_MACHINE in the 32-bit view: a
// 64-bit program reaches it through LRegistryKey's alternate view, the
// 64-bit kernel through the Wow6432Node path.
inline constexpr int kDriversRoot = RegistryRoot::LocalMachine;
inline constexpr WCHAR kDriversPath[] = u"Software\\ZARN\\Audio\\Drivers";
inline constexpr WCHAR kDriverKeyPath[] = u"Software\\ZARN\\Audio\\Drivers\\{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}";
inline constexpr WCHAR kKernelDriverKeyPath[] =
    u"\\Registry\\Machine\\Software\\Wow6432Node\\ZARN\\Audio\\Drivers\\{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}";

// REG_SZ values of the driver key, written by the installer package: the
// installation folder, and the broker program's file name relative to it.
inline constexpr WCHAR kSoftwarePathValue[] = u"SoftwarePath";
inline constexpr WCHAR kBrokerdValue[] = u"Brokerd";

// The device-type key below the driver key: the DeviceTypeId bytes
// {0x04030201, vendor 0x8C3F, product 0xC3D7, 0xADFBCADE} in hexadecimal.
inline constexpr WCHAR kDeviceTypeKeyName[] = u"010203043F8C0000D7C30000DECAFBAD";
// REG_DWORD in the device-type key, owned by the kernel driver alone.
inline constexpr WCHAR kExpectedCaptureCallbackDelayValue[] = u"ExpectedCaptureCallbackDelay";

// Below the device-type key: one instance key per device instance, named by
// its InstanceId bytes in hexadecimal.
inline constexpr WCHAR kInstancesKey[] = u"Instances";
// Subkey of an instance key; its default value is a bool VariantBlock.
inline constexpr WCHAR kAttachedKey[] = u"Attached";
// Instance values: signed 64-bit VariantBlocks holding FILETIMEs.
inline constexpr WCHAR kLastAttachTimeValue[] = u"LastAttachTime";
inline constexpr WCHAR kLastDetachTimeValue[] = u"LastDetachTime";

}  // namespace VN::RegistryLayout
