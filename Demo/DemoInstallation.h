// What the demo's programs read of the installed package (its layout is
// the installation's, Layout/PackageLayout.h): the driver key and the Tavra
// instance they show.
#pragma once

#include <windows.h>

#include "ObjectBase/RCPtr.h"
#include "SystemServices/RegistryKey.h"

namespace Demo {

// The instance key's name, the InstanceId bytes in hexadecimal: instance 1,
// which the device monitor service creates at its start and attaches the
// first plugged Tavra to.
inline constexpr WCHAR kInstanceName[] = u"00000000000000000000000000000001";

// The driver key in the 32-bit view, where the installation writes it (the
// demo's programs are 32-bit).
VN::RCPtr<VN::LRegistryKey> DriverKey();
// The instance key below the driver key's device-type and Instances keys
// (not opened: it may not exist yet).
VN::RCPtr<VN::LRegistryKey> InstanceKey();

}  // namespace Demo
