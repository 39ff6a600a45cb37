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
// The instance key's name, the InstanceId bytes in hexadecimal: instance 1,
// which the device monitor service creates at its start and attaches the
// first plugged Tavra to.
inline constexpr WCHAR kInstanceName[] = u"00000000000000000000000000000001";

// The driver key in the 32-bit view, as a 32-bit program reaches it.
VN::RCPtr<VN::LRegistryKey> DriverKey();
// The instance key below the driver key's device-type and Instances keys
// (not opened: it may not exist yet).
VN::RCPtr<VN::LRegistryKey> InstanceKey();

}  // namespace Demo
