// Stands in for the installer package, which is not built yet, and for the
// device monitor service's device work, which is not built either: writes
// into the machine's registry what they would leave for one Tavra that has
// been seen but is not attached (the driver key with the broker's file
// name, the device-type key, the Instances key and one instance key whose
// "Attached" key says false) and the ASIO driver's registration in both
// views (AsioRegistration.h), registers the device monitor service as the
// installation step does, and prints what it did.
//   PackageSetup show           prints the instance key's values instead,
//                               among them the settings the broker keeps.
//   PackageSetup attach PATH    what the service writes when the Tavra
//                               arrives: its control filter's interface path
//                               as LastPath, then Attached true.
//   PackageSetup detach         what it writes when the Tavra goes:
//                               Attached false.
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "AsioRegistration.h"
#include "DemoInstallation.h"
#include "SystemServices/RegistryLayout.h"
#include "Utilities/Storage/StringArrayT.h"
#include "Utilities/Storage/VariantEx.h"
#include "ValueText.h"

namespace {

std::string Narrow(const WCHAR *text) { return VN::StringW(text).ToNarrow().GetChars(); }

bool WriteText(const VN::RCPtr<VN::LRegistryKey> &key, const WCHAR *name, const WCHAR *text) {
  VN::VariantEx value;
  value.SetFromWide(text);
  const bool written = key->SetValue(VN::StringW(name), value) >= 0;
  std::printf("  %-14s = \"%s\"%s\n", Narrow(name).c_str(), Narrow(text).c_str(), written ? "" : "  (not written)");
  return written;
}

// The installation step's registration of the device monitor service: the
// installer's name, started at boot, the image path quoted.
bool RegisterService() {
  const std::u16string image = u"\"" + std::u16string(Demo::kPackageFolder) + u"\\Plugwatch.exe\"";
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
  SC_HANDLE service = manager ? CreateServiceW(manager, u"TavraPlugwatch", u"Tavra Audio Device Monitor",
                                               SERVICE_CHANGE_CONFIG, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                               SERVICE_ERROR_NORMAL, image.c_str(), nullptr, nullptr, nullptr,
                                               nullptr, nullptr)
                              : nullptr;
  const DWORD error = service || GetLastError() == ERROR_SERVICE_EXISTS ? 0 : GetLastError();
  std::printf("The device monitor service \"TavraPlugwatch\" (%s), started at boot%s\n", Narrow(image.c_str()).c_str(),
              error ? "  (not registered)" : "");
  if (service) CloseServiceHandle(service);
  if (manager) CloseServiceHandle(manager);
  return error == 0;
}

int Register() {
  using namespace VN::RegistryLayout;
  std::printf("PackageSetup stands in for the installer (not built yet).\n");
  std::printf("HKEY_LOCAL_MACHINE\\%s (32-bit view)\n", Narrow(kDriverKeyPath).c_str());
  VN::RCPtr<VN::LRegistryKey> driverKey = Demo::DriverKey();
  bool written = WriteText(driverKey, kBrokerdValue, Demo::kBrokerFileName);

  VN::RCPtr<VN::LRegistryKey> attached = Demo::InstanceKey()->CreateSubKey(VN::StringW(kAttachedKey));
  written = written && attached->SetValue(VN::StringW(), VN::Variant(false)) >= 0;
  std::printf("  %s (device type)\n    %s\n      %s (instance)\n        %s: (default) = false%s\n",
              Narrow(kDeviceTypeKeyName).c_str(), Narrow(kInstancesKey).c_str(), Narrow(Demo::kInstanceName).c_str(),
              Narrow(kAttachedKey).c_str(), written ? "" : "  (not written)");

  std::printf("The ASIO driver's registration (this program is 32-bit: the 64-bit view is its alternate view)\n");
  written = Demo::WriteAsioRegistration(Demo::kPackageFolder, false, true) && written;
  written = RegisterService() && written;
  return written ? 0 : 1;
}

// A device interface path as the machine lists it (the service would have
// it from the arrival notification); anything else is refused.
bool IsInterfacePath(std::u16string_view path) {
  return path.size() > 4 && path.size() < 512 && path.substr(0, 4) == u"\\\\?\\";
}

bool SetAttached(bool attached) {
  VN::RCPtr<VN::LRegistryKey> key = Demo::InstanceKey()->CreateSubKey(VN::StringW(VN::RegistryLayout::kAttachedKey));
  const bool written = key && key->SetValue(VN::StringW(), VN::Variant(attached)) >= 0;
  std::printf("  %s: (default) = %s%s\n", Narrow(VN::RegistryLayout::kAttachedKey).c_str(), attached ? "true" : "false",
              written ? "" : "  (not written)");
  return written;
}

int Attach(const WCHAR *path) {
  if (!IsInterfacePath(path)) {
    std::printf("Not a device interface path: %s\n", Narrow(path).c_str());
    return 1;
  }
  std::printf("The Tavra arrived; its instance key %s:\n", Narrow(Demo::kInstanceName).c_str());
  const bool written = WriteText(Demo::InstanceKey(), u"LastPath", path);
  return written && SetAttached(true) ? 0 : 1;
}

int Detach() {
  std::printf("The Tavra went; its instance key %s:\n", Narrow(Demo::kInstanceName).c_str());
  return SetAttached(false) ? 0 : 1;
}

int Show() {
  VN::RCPtr<VN::LRegistryKey> instance = Demo::InstanceKey();
  VN::StringArrayW names;
  if (instance->GetValueNames(names) < 0) {
    std::printf("The instance key cannot be read.\n");
    return 1;
  }
  std::printf("Values of the instance key %s:\n", Narrow(Demo::kInstanceName).c_str());
  if (names.GetCount() == 0) std::printf("  (none)\n");
  for (LONG i = 0; i < names.GetCount(); ++i) {
    VN::VariantEx value;
    const VN::StringW &name = *names.GetAt(i);
    const bool read = instance->QueryValue(name, value) >= 0;
    std::printf("  %-12s = %s\n", name.ToNarrow().GetChars(), read ? Demo::ValueText(value).c_str() : "(unreadable)");
  }
  return 0;
}

}  // namespace

int wmain(int argc, WCHAR **argv) {
  const std::u16string_view mode = argc > 1 ? argv[1] : u"";
  const int result = mode == u"show"                  ? Show()
                     : mode == u"attach" && argc == 3 ? Attach(argv[2])
                     : mode == u"detach"              ? Detach()
                     : argc == 1                      ? Register()
                                                      : (std::printf("Usage: PackageSetup [show | attach PATH | detach]\n"), 2);
  std::fflush(stdout);
  return result;
}
