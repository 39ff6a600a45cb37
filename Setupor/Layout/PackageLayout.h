// What an installation of the package leaves: the folder, the deliverables'
// file names in it, and the registry values it writes. The package's
// installation description is made from it (MakeInstallDescription), the
// tests that need an installed package apply the same registration
// (PackageRegistrationFixture.h), and the demo's programs read the names, so
// no copy of the layout can drift apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Setupor {

inline constexpr char16_t kPackageFolder[] = u"C:\\Program Files\\Tavra";
// The folder of the 64-bit modules below the package folder, installed on
// 64-bit Windows only.
inline constexpr char16_t k64BitFolder[] = u"x64";
inline constexpr char16_t kBrokerFileName[] = u"Brokerd.exe";
inline constexpr char16_t kLibraryFileName[] = u"Parmlink.dll";
inline constexpr char16_t kLowlatFileName[] = u"Lowlat.dll";
inline constexpr char16_t kHostlatFileName[] = u"Hostlat.dll";
inline constexpr char16_t kServiceFileName[] = u"Plugwatch.exe";
// The rebinding tool is a 64-bit program: 64-bit Windows only.
inline constexpr char16_t kRebinderFileName[] = u"x64\\Rebinder.exe";
inline constexpr char16_t kInfFileName[] = u"Tavra.inf";
// The control panel and the ini-file library it loads from its own folder.
inline constexpr char16_t kControlPanelFileName[] = u"Panel.exe";
inline constexpr char16_t kIniLibraryFileName[] = u"IniFileManager.dll";
inline constexpr char16_t kServiceName[] = u"TavraPlugwatch";
// The ASIO driver's name and the names hosts list in the ASIO driver list.
inline constexpr char16_t kDriverName[] = u"Tavra";
inline constexpr char16_t kLowlatListName[] = u"Tavra";
inline constexpr char16_t kHostlatListName[] = u"Tavra Workstation";

// One REG_SZ value an installation writes: its registry view (32 or 64), its
// key below HKEY_LOCAL_MACHINE, its name (empty: the default value), its text.
struct RegistryText {
  uint32_t view;
  std::u16string key;
  std::u16string name;
  std::u16string text;
};

// The registration of the package installed in `folder`: the driver key's
// values (SoftwarePath, ParmlinkLib and RebinderApp in both views, each view
// naming the modules of its bitness; Brokerd, ControlPanelApp, DriverName),
// the rebinding candidate lists naming the INF, and the ASIO driver's classes
// (HKCR\CLSID in the view of each module's bitness) and driver list entries.
// The 64-bit view's values, the 64-bit modules and the rebinding tool only
// on 64-bit Windows, which has that view.
std::vector<RegistryText> PackageRegistration(const std::u16string &folder, bool windows64);

}  // namespace Setupor
