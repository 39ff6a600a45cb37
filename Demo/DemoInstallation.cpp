/*
 * Builds the registry key objects for the driver key and for the instance key below it, both under
 * the layout's drivers root, for the demo's programs to open and read.
 */
#include "DemoInstallation.h"

#include "SystemServices/RegistryLayout.h"

namespace Demo {

VN::RCPtr<VN::LRegistryKey> DriverKey() {
  using namespace VN::RegistryLayout;
  return VN::LRegistryKey::New(kDriversRoot, VN::StringW(kDriverKeyPath), false);
}

VN::RCPtr<VN::LRegistryKey> InstanceKey() {
  using namespace VN::RegistryLayout;
  // The path joins four parts with backslashes: driver key path, device-type key, Instances key,
  // instance name.
  const VN::StringW path = VN::StringW(kDriverKeyPath) + VN::StringW(u"\\") + VN::StringW(kDeviceTypeKeyName) +
                          VN::StringW(u"\\") + VN::StringW(kInstancesKey) + VN::StringW(u"\\") +
                          VN::StringW(kInstanceName);
  return VN::LRegistryKey::New(kDriversRoot, path, false);
}

}  // namespace Demo
