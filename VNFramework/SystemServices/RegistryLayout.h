// The registry layout that the installer package and the device monitor
// service own and the client library, the broker and the kernel driver
// read: key and value names and paths. The names the kernel driver uses too
// come from the driver's shared header.
#pragma once

#include <windows.h>

#include <string_view>

#include <DriverRegistryLayout.h>

#include "SystemServices/RegistryKey.h"

namespace VN::RegistryLayout {

using ::RegistryLayout::kDeviceTypeKeyName;
using ::RegistryLayout::kDriverKeyPath;
using ::RegistryLayout::kDriversPath;
using ::RegistryLayout::kExpectedCaptureCallbackDelayValue;
using ::RegistryLayout::kKernelDriverKeyPath;
using ::RegistryLayout::kPackageGuidText;

// The package GUID, which names the driver key and is the ASIO driver's
// class id.
inline constexpr GUID kPackageGuid = {0x17FE4DD0, 0x18C0, 0x4125, {0xA4, 0x4F, 0xAF, 0x04, 0x73, 0xE2, 0xAC, 0x8B}};

// The driver key's root; the view is the 32-bit one.
inline constexpr int kDriversRoot = RegistryRoot::LocalMachine;

// REG_SZ values of the driver key, written by the installer package: the
// installation folder, and the broker program's file name relative to it.
inline constexpr WCHAR kSoftwarePathValue[] = u"SoftwarePath";
inline constexpr WCHAR kBrokerdValue[] = u"Brokerd";
// The client library's and the control panel's file names relative to the
// installation folder, and the driver's name as the ASIO driver shows it.
// The 64-bit view holds SoftwarePath and ParmlinkLib too, naming the 64-bit
// library.
inline constexpr WCHAR kParmlinkLibValue[] = u"ParmlinkLib";
inline constexpr WCHAR kControlPanelAppValue[] = u"ControlPanelApp";
inline constexpr WCHAR kDriverNameValue[] = u"DriverName";
// The driver rebinding tool's file name relative to the installation folder
// (in both views on a 64-bit system, the 64-bit view naming the 64-bit
// tool), and the installer database's product code.
inline constexpr WCHAR kRebinderAppValue[] = u"RebinderApp";
inline constexpr WCHAR kProductCodeValue[] = u"ProductCode";
// Subkeys of the driver key that list devices for the rebinding triggers:
// value name = a hardware id (upper case), value = the INF file's full path.
inline constexpr WCHAR kRebinderCandidatesKey[] = u"RebinderCandidates";
inline constexpr WCHAR kDriverNotBoundCandidatesKey[] = u"DriverNotBoundCandidates";

// Beside the driver key below the drivers root: the copy of the driver key
// that an installation keeps while it runs; the device monitor service copies
// its instances back at its next start.
inline constexpr WCHAR kSettingsBackupKey[] = u"SettingsBackup_{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}";
static_assert(std::u16string_view(kSettingsBackupKey).substr(15) == std::u16string_view(kPackageGuidText));

// Device-type value: the model name, written at every attach (REG_SZ).
inline constexpr WCHAR kHardwareNameValue[] = u"HardwareName";

// Below the device-type key: one instance key per device instance, named by
// its InstanceId bytes in hexadecimal.
inline constexpr WCHAR kInstancesKey[] = u"Instances";
// Subkey of an instance key; its default value is a bool VariantBlock.
inline constexpr WCHAR kAttachedKey[] = u"Attached";
// Instance value: the control filter's interface path (REG_SZ).
inline constexpr WCHAR kLastPathValue[] = u"LastPath";
// Instance value: a bool VariantBlock, true once the broker applied the
// stored settings to the present device.
inline constexpr WCHAR kInitializedValue[] = u"Initialized";
// Instance value: the format version of the stored parameter values, an
// int32 VariantBlock (0); any other value or none discards them.
inline constexpr WCHAR kVersionValue[] = u"Version";
// Instance values: signed 64-bit VariantBlocks holding FILETIMEs.
inline constexpr WCHAR kLastAttachTimeValue[] = u"LastAttachTime";
inline constexpr WCHAR kLastDetachTimeValue[] = u"LastDetachTime";

// The ASIO driver's second class, for the workstation's hosts (the first is
// the package GUID). Each build is registered under HKCR\CLSID\{class id} in
// the view of its bitness, and listed for hosts under the ASIO driver list.
inline constexpr GUID kHostlatClassId = {0xBAB6B731, 0xDE16, 0x4BE5, {0xB5, 0x2E, 0xB6, 0xFF, 0x9A, 0x34, 0x05, 0xBF}};
inline constexpr WCHAR kAsioDriversPath[] = u"SOFTWARE\\ASIO";
inline constexpr WCHAR kAsioClassIdValue[] = u"CLSID";
inline constexpr WCHAR kAsioDescriptionValue[] = u"Description";

}  // namespace VN::RegistryLayout
