// Writes the installer databases the bootstrapper carries: the package's
// installation description for 32-bit and 64-bit Windows, and the variants
// its tests carry. Run by the build:
//   MakeInstallDescription package <out32> <out64> <target>=<file> ...
//   MakeInstallDescription <variant> <out32> <out64>
// The package takes every deliverable, each named by its build target, and
// the registration of PackageLayout.h; the 64-bit modules, the rebinding
// tool and the 64-bit view only in the 64-bit database.
// Variants: "plain" (the product's entries only), "reboot" (exits with
// 3010), "rewrite" (stops the service, deletes the driver key and writes it
// anew), "rewrite-restart" (the same, then starts the service again),
// "refused" (a description the installer refuses whole).
#include <DriverRegistryLayout.h>
#include <installer/InstallDescription.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "Layout/PackageLayout.h"
#include "Layout/RegistrationEntries.h"
#include "ProductCode.h"

namespace {

using installer::InstallDescription;
using installer::InstallEntry;
using installer::InstallStep;
using Setupor::kServiceName;

constexpr uint32_t kAutoStart = 2;
constexpr const char16_t *kDriverKey = ::RegistryLayout::kDriverKeyPath;

// The deliverables by build target: the file below the package folder, and
// whether only 64-bit Windows gets it.
struct Deliverable {
  const char *target;
  std::u16string file;
  bool only64;
};
const std::u16string k64Bit = std::u16string(Setupor::k64BitFolder) + u"\\";
const Deliverable kDeliverables[] = {
    {"Brokerd", Setupor::kBrokerFileName, false},
    {"Parmlink", Setupor::kLibraryFileName, false},
    {"Parmlink64", k64Bit + Setupor::kLibraryFileName, true},
    {"Lowlat", Setupor::kLowlatFileName, false},
    {"Lowlat64", k64Bit + Setupor::kLowlatFileName, true},
    {"Hostlat", Setupor::kHostlatFileName, false},
    {"Plugwatch", Setupor::kServiceFileName, false},
    {"Panel", Setupor::kControlPanelFileName, false},
    {"IniFileManager", Setupor::kIniLibraryFileName, false},
    {"Rebinder", Setupor::kRebinderFileName, true},
    {"Tavra.inf", Setupor::kInfFileName, false},
};

// The deliverables' bytes by build target.
using Files = std::map<std::string, std::vector<uint8_t>, std::less<>>;

// The product's own entries: its code in the driver key, and its uninstall
// entry with the version (in the 64-bit view on 64-bit Windows).
void AddProduct(InstallDescription &d, uint32_t uninstallView) {
  d.entries.push_back(Setupor::TextEntry(32, kDriverKey, u"ProductCode", Setupor::kProductCode));
  d.entries.push_back(Setupor::TextEntry(
      uninstallView,
      std::u16string(u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + Setupor::kProductCode,
      u"DisplayVersion", Setupor::kProductVersion));
}

bool Write(const InstallDescription &d, const char *path) {
  std::vector<uint8_t> bytes = installer::EncodeInstallDescription(d);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The service is stopped first, so that its program can be replaced, and
// started last, when everything it reads is in place.
InstallDescription Package(const Files &files, bool windows64) {
  InstallDescription d;
  const std::u16string folder = Setupor::kPackageFolder;
  d.entries.push_back({InstallStep::StopService, 0, 0, kServiceName, u"", {}});
  for (const Deliverable &deliverable : kDeliverables)
    if (windows64 || !deliverable.only64)
      d.entries.push_back({InstallStep::CopyFile, 0, 0, folder + u"\\" + deliverable.file, u"",
                           files.find(deliverable.target)->second});
  for (InstallEntry &value : Setupor::RegistrationEntries(folder, windows64)) d.entries.push_back(std::move(value));
  AddProduct(d, windows64 ? 64 : 32);
  d.entries.push_back({InstallStep::CreateService,
                       kAutoStart,
                       0,
                       kServiceName,
                       u"\"" + folder + u"\\" + Setupor::kServiceFileName + u"\"",
                       {}});
  d.entries.push_back({InstallStep::StartService, 0, 0, kServiceName, u"", {}});
  return d;
}

// The deliverables from "<target>=<file>" arguments, every target once;
// false with a message otherwise.
bool ReadFiles(int count, char **arguments, Files &files) {
  for (int i = 0; i < count; ++i) {
    const std::string_view argument = arguments[i];
    const size_t equals = argument.find('=');
    const std::string target(argument.substr(0, equals));
    bool known = false;
    for (const Deliverable &deliverable : kDeliverables) known = known || target == deliverable.target;
    if (equals == std::string_view::npos || !known || files.count(target))
      return std::fprintf(stderr, "not a deliverable, or one given twice: %s\n", arguments[i]), false;
    std::ifstream in(std::string(argument.substr(equals + 1)), std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    if (!in && !in.eof()) return std::fprintf(stderr, "cannot read %s\n", arguments[i]), false;
    files[target] = std::move(bytes);
  }
  for (const Deliverable &deliverable : kDeliverables)
    if (!files.count(deliverable.target)) return std::fprintf(stderr, "no file for %s\n", deliverable.target), false;
  return true;
}

InstallDescription Variant(std::string_view name, uint32_t uninstallView, bool &known) {
  InstallDescription d;
  if (name == "reboot") d.exitCode = 3010;
  if (name == "rewrite" || name == "rewrite-restart") {
    d.entries.push_back({InstallStep::StopService, 0, 0, kServiceName, u"", {}});
    d.entries.push_back({InstallStep::DeleteKey, 0, 32, kDriverKey, u"", {}});
  }
  AddProduct(d, uninstallView);
  if (name == "rewrite-restart") d.entries.push_back({InstallStep::StartService, 0, 0, kServiceName, u"", {}});
  // A file whose path leaves its folder: the installer refuses the whole
  // description (1620) and applies nothing.
  if (name == "refused")
    d.entries.push_back({InstallStep::CopyFile, 0, 0, u"C:\\Program Files\\Tavra\\..\\..\\Windows\\Tavra.dll", u"", {1}});
  known = name == "plain" || name == "reboot" || name == "rewrite" || name == "rewrite-restart" || name == "refused";
  return d;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string_view kind = argc > 1 ? argv[1] : "";
  if (kind == "package" && argc >= 4) {
    Files files;
    if (!ReadFiles(argc - 4, argv + 4, files)) return 1;
    return Write(Package(files, false), argv[2]) && Write(Package(files, true), argv[3]) ? 0 : 1;
  }
  bool known = false;
  InstallDescription d32 = Variant(kind, 32, known), d64 = Variant(kind, 64, known);
  if (!known || argc != 4) {
    std::fprintf(stderr,
                 "usage: MakeInstallDescription package <out32> <out64> <target>=<file> ... | "
                 "<variant> <out32> <out64>\n");
    return 2;
  }
  return Write(d32, argv[2]) && Write(d64, argv[3]) ? 0 : 1;
}
