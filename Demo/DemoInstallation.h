// What the demo installs and registers, shared by its programs: the package
// folder, the file names in it and the one Tavra instance it registers.
#pragma once

#include <windows.h>

#include "ObjectBase/RCPtr.h"
#include "SystemServices/RegistryKey.h"

namespace Demo {

inline constexpr WCHAR kPackageFolder[] = u"C:\\Program Files\\Tavra";
inline constexpr WCHAR kBrokerFileName[] = u"Brokerd.exe";
inline constexpr WCHAR kLibraryFileName[] = u"Parmlink.dll";
// The instance key's name: the InstanceId bytes in hexadecimal.
inline constexpr WCHAR kInstanceName[] = u"00112233445566778899AABBCCDDEEFF";

// The driver key in the 32-bit view, as a 32-bit program reaches it.
VN::RCPtr<VN::LRegistryKey> DriverKey();
// The instance key below the driver key's device-type and Instances keys.
VN::RCPtr<VN::LRegistryKey> InstanceKey();

}  // namespace Demo
