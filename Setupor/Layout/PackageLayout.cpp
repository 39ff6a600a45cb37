#include "PackageLayout.h"

#include <cstdio>

#include "SystemServices/RegistryLayout.h"

namespace Setupor {
namespace {

using namespace VN::RegistryLayout;

std::u16string GuidText(const GUID &guid) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return std::u16string(text, text + 38);
}

struct Registration {
  std::vector<RegistryText> values;

  void Add(uint32_t view, std::u16string key, std::u16string name, std::u16string text) {
    values.push_back({view, std::move(key), std::move(name), std::move(text)});
  }
  // A COM class in the view of its module's bitness, and its entry in that
  // view's ASIO driver list.
  void AsioDriver(uint32_t view, const GUID &classId, const std::u16string &module, const char16_t *listName,
                  const char16_t *description) {
    const std::u16string id = GuidText(classId);
    const std::u16string server = u"Software\\Classes\\CLSID\\" + id + u"\\InprocServer32";
    Add(view, server, u"", module);
    Add(view, server, u"ThreadingModel", u"Both");
    const std::u16string entry = std::u16string(kAsioDriversPath) + u"\\" + listName;
    Add(view, entry, kAsioClassIdValue, id);
    Add(view, entry, kAsioDescriptionValue, description);
  }
};

}  // namespace

std::vector<RegistryText> PackageRegistration(const std::u16string &folder, bool windows64) {
  Registration r;
  const std::u16string driverKey = kDriverKeyPath;
  const std::u16string x64 = std::u16string(k64BitFolder) + u"\\";
  r.Add(32, driverKey, kSoftwarePathValue, folder);
  r.Add(32, driverKey, kBrokerdValue, kBrokerFileName);
  r.Add(32, driverKey, kParmlinkLibValue, kLibraryFileName);
  r.Add(32, driverKey, kControlPanelAppValue, kControlPanelFileName);
  r.Add(32, driverKey, kDriverNameValue, kDriverName);
  r.AsioDriver(32, kPackageGuid, folder + u"\\" + kLowlatFileName, kLowlatListName, u"Tavra ASIO driver");
  r.AsioDriver(32, kHostlatClassId, folder + u"\\" + kHostlatFileName, kHostlatListName,
               u"Tavra ASIO driver for workstation hosts");
  // The rebinding candidates: the Tavra's audio function, which Windows may
  // bind to the USB audio class driver, and its two interfaces, which a
  // composite device may leave without a driver (hardware ids in upper case).
  const std::u16string inf = folder + u"\\" + kInfFileName;
  r.Add(32, driverKey + u"\\" + kRebinderCandidatesKey, u"USB\\VID_8C3F&PID_C3D7&MI_01", inf);
  for (const char16_t *id : {u"USB\\VID_8C3F&PID_C3D7&MI_00", u"USB\\VID_8C3F&PID_C3D7&MI_01"})
    r.Add(32, driverKey + u"\\" + kDriverNotBoundCandidatesKey, id, inf);
  if (windows64) {
    // The service reads RebinderApp in the 64-bit view under WOW64.
    for (uint32_t view : {32u, 64u}) r.Add(view, driverKey, kRebinderAppValue, kRebinderFileName);
    r.Add(64, driverKey, kSoftwarePathValue, folder);
    r.Add(64, driverKey, kParmlinkLibValue, x64 + kLibraryFileName);
    r.AsioDriver(64, kPackageGuid, folder + u"\\" + x64 + kLowlatFileName, kLowlatListName, u"Tavra ASIO driver");
  }
  return r.values;
}

}  // namespace Setupor
