// Stands in for the installer package, which is not built yet: writes
// into the machine's registry what it would leave (the driver key with the
// broker's file name and the ASIO driver's registration in both views,
// AsioRegistration.h, the rebinding tool's file name in both views and the
// rebinding candidate lists), registers the device monitor service as the
// installation step does, and prints what it did. The device's instance
// keys are the service's: it creates instance 1 at its start and attaches a
// plugged Tavra to it.
//   PackageSetup show           prints instance 1's values instead, among
//                               them the settings the broker keeps.
#include <windows.h>

#include <cstdio>
#include <initializer_list>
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

// The rebinding tool's file name relative to SoftwarePath in both views (the
// service reads the 64-bit view's under WOW64: the 64-bit tool), and the
// candidate lists that name the package INF for the Tavra's audio function
// (which Windows may bind to the USB audio class driver) and for its two
// interfaces (which a composite device may leave without a driver), value
// names in upper case.
bool RegisterRebinding() {
  using namespace VN::RegistryLayout;
  bool written = true;
  for (bool view64 : {false, true}) {
    std::printf("HKEY_LOCAL_MACHINE\\%s (%s view)\n", Narrow(kDriverKeyPath).c_str(), view64 ? "64-bit" : "32-bit");
    written = WriteText(Demo::DriverKey(nullptr, view64), kRebinderAppValue, Demo::kRebinderFileName) && written;
  }
  const std::u16string inf = std::u16string(Demo::kPackageFolder) + u"\\" + Demo::kInfFileName;
  const struct {
    const WCHAR *list;
    std::initializer_list<const WCHAR *> ids;
  } lists[] = {{kRebinderCandidatesKey, {u"USB\\VID_8C3F&PID_C3D7&MI_01"}},
               {kDriverNotBoundCandidatesKey, {u"USB\\VID_8C3F&PID_C3D7&MI_00", u"USB\\VID_8C3F&PID_C3D7&MI_01"}}};
  for (const auto &list : lists) {
    std::printf("HKEY_LOCAL_MACHINE\\%s\\%s (32-bit view)\n", Narrow(kDriverKeyPath).c_str(), Narrow(list.list).c_str());
    VN::RCPtr<VN::LRegistryKey> key = Demo::DriverKey(list.list);
    for (const WCHAR *id : list.ids) written = WriteText(key, id, inf.c_str()) && written;
  }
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

  std::printf("The ASIO driver's registration (this program is 32-bit: the 64-bit view is its alternate view)\n");
  written = Demo::WriteAsioRegistration(Demo::kPackageFolder, false, true) && written;
  std::printf("The rebinding tool and its candidates\n");
  written = RegisterRebinding() && written;
  written = RegisterService() && written;
  return written ? 0 : 1;
}

int Show() {
  VN::RCPtr<VN::LRegistryKey> instance = Demo::InstanceKey();
  VN::StringArrayW names;
  if (instance->OpenForRead() < 0 || instance->GetValueNames(names) < 0) {
    std::printf("The instance key %s cannot be read (the device monitor service creates it at its start).\n",
                Narrow(Demo::kInstanceName).c_str());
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
  VN::VariantEx attached;
  VN::RCPtr<VN::LRegistryKey> flag = instance->OpenSubKey(VN::StringW(VN::RegistryLayout::kAttachedKey));
  const bool read = flag && flag->QueryValue(VN::StringW(), attached) >= 0;
  std::printf("  %s: (default) = %s\n", Narrow(VN::RegistryLayout::kAttachedKey).c_str(),
              read ? Demo::ValueText(attached).c_str() : "(unreadable)");
  return 0;
}

}  // namespace

int wmain(int argc, WCHAR **argv) {
  const std::u16string_view mode = argc > 1 ? argv[1] : u"";
  const int result = argc == 2 && mode == u"show" ? Show()
                     : argc == 1                    ? Register()
                                                    : (std::printf("Usage: PackageSetup [show]\n"), 2);
  std::fflush(stdout);
  return result;
}
