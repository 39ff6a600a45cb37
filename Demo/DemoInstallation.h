// What the demo installs and registers, shared by its programs: the package
// folder, the file names in it and the Tavra instance it shows.
#pragma once

#include <windows.h>

#include "ObjectBase/RCPtr.h"
#include "SystemServices/RegistryKey.h"

namespace Demo {

inline constexpr WCHAR kPackageFolder[] = u"C:\\Program Files\\Tavra";
inline constexpr WCHAR kBrokerFileName[] = u"Brokerd.exe";
inline constexpr WCHAR kLibraryFileName[] = u"Parmlink.dll";
// The 64-bit rebinding tool and the package INF, relative to the folder.
inline constexpr WCHAR kRebinderFileName[] = u"x64\\Rebinder.exe";
inline constexpr WCHAR kInfFileName[] = u"Tavra.inf";
// The instance key's name, the InstanceId bytes in hexadecimal: instance 1,
// which the device monitor service creates at its start and attaches the
// first plugged Tavra to.
inline constexpr WCHAR kInstanceName[] = u"00000000000000000000000000000001";

// The driver key (or a key below it) in the 32-bit view, as a 32-bit
// program reaches it, or in the 64-bit view.
VN::RCPtr<VN::LRegistryKey> DriverKey(const WCHAR *subKey = nullptr, bool view64 = false);
// The instance key below the driver key's device-type and Instances keys
// (not opened: it may not exist yet).
VN::RCPtr<VN::LRegistryKey> InstanceKey();

}  // namespace Demo
