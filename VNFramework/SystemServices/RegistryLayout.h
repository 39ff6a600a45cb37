// The registry layout that the installer package and the device monitor
// service own and the client library, the broker and the kernel driver
// read: key and value names and paths. The names the kernel driver uses too
// come from the driver's shared header.
#pragma once

#include <windows.h>

#include <DriverRegistryLayout.h>

#include "SystemServices/RegistryKey.h"

namespace VN::RegistryLayout {

using ::RegistryLayout::kDeviceTypeKeyName;
using ::RegistryLayout::kDriverKeyPath;
using ::RegistryLayout::kDriversPath;
using ::RegistryLayout::kExpectedCaptureCallbackDelayValue;
using ::RegistryLayout::kKernelDriverKeyPath;
using ::RegistryLayout::kPackageGuidText;

// The driver key's root; the view is the 32-bit one.
inline constexpr int kDriversRoot = RegistryRoot::LocalMachine;

// REG_SZ values of the driver key, written by the installer package: the
// installation folder, and the broker program's file name relative to it.
inline constexpr WCHAR kSoftwarePathValue[] = u"SoftwarePath";
inline constexpr WCHAR kBrokerdValue[] = u"Brokerd";

// Below the device-type key: one instance key per device instance, named by
// its InstanceId bytes in hexadecimal.
inline constexpr WCHAR kInstancesKey[] = u"Instances";
// Subkey of an instance key; its default value is a bool VariantBlock.
inline constexpr WCHAR kAttachedKey[] = u"Attached";
// Instance values: signed 64-bit VariantBlocks holding FILETIMEs.
inline constexpr WCHAR kLastAttachTimeValue[] = u"LastAttachTime";
inline constexpr WCHAR kLastDetachTimeValue[] = u"LastDetachTime";

}  // namespace VN::RegistryLayout
