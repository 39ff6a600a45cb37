#include "DemoInstallation.h"

#include "SystemServices/RegistryLayout.h"

namespace Demo {

VN::RCPtr<VN::LRegistryKey> DriverKey(const WCHAR *subKey, bool view64) {
  using namespace VN::RegistryLayout;
  // The demo programs are 32-bit, so their own view is the installer's and
  // the 64-bit view their alternate one.
  VN::StringW path(kDriverKeyPath);
  if (subKey) path = path + VN::StringW(u"\\") + VN::StringW(subKey);
  return VN::LRegistryKey::New(kDriversRoot, path, view64);
}

VN::RCPtr<VN::LRegistryKey> InstanceKey() {
  using namespace VN::RegistryLayout;
  const VN::StringW path = VN::StringW(kDriverKeyPath) + VN::StringW(u"\\") + VN::StringW(kDeviceTypeKeyName) +
                          VN::StringW(u"\\") + VN::StringW(kInstancesKey) + VN::StringW(u"\\") +
                          VN::StringW(kInstanceName);
  return VN::LRegistryKey::New(kDriversRoot, path, false);
}

}  // namespace Demo
