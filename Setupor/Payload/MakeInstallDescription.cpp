// Writes the installer databases the bootstrapper carries: the package's
// installation description for 32-bit and 64-bit Windows, and the variants
// its tests carry. Run by the build:
//   MakeInstallDescription package <Plugwatch program> <out32> <out64>
//   MakeInstallDescription <variant> <out32> <out64>
// Variants: "plain" (the product's entries only), "reboot" (exits with
// 3010), "rewrite" (stops the service, deletes the driver key and writes it
// anew), "rewrite-restart" (the same, then starts the service again).
#include <installer/InstallDescription.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "ProductCode.h"

namespace {

using installer::InstallDescription;
using installer::InstallEntry;
using installer::InstallStep;

constexpr uint32_t kRegSz = 1;
constexpr uint32_t kAutoStart = 2;
constexpr char16_t kDriverKey[] = u"Software\\ZARN\\Audio\\Drivers\\{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}";
constexpr char16_t kPackageFolder[] = u"C:\\Program Files\\Tavra";
constexpr char16_t kService[] = u"TavraPlugwatch";

std::vector<uint8_t> Text(std::u16string_view text) {
  std::vector<uint8_t> bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<uint8_t>(unit));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

InstallEntry Value(uint32_t view, std::u16string path, std::u16string name, std::u16string_view text) {
  return {InstallStep::SetValue, kRegSz, view, std::move(path), std::move(name), Text(text)};
}

// The product's own entries: its code in the driver key, and its uninstall
// entry with the version (in the 64-bit view on 64-bit Windows).
void AddProduct(InstallDescription &d, uint32_t uninstallView) {
  d.entries.push_back(Value(32, kDriverKey, u"ProductCode", Setupor::kProductCode));
  d.entries.push_back(Value(uninstallView,
                            std::u16string(u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") +
                                Setupor::kProductCode,
                            u"DisplayVersion", Setupor::kProductVersion));
}

bool Write(const InstallDescription &d, const char *path) {
  std::vector<uint8_t> bytes = installer::EncodeInstallDescription(d);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

InstallDescription Package(const std::vector<uint8_t> &serviceProgram, uint32_t uninstallView) {
  InstallDescription d;
  const std::u16string folder = kPackageFolder;
  d.entries.push_back({InstallStep::StopService, 0, 0, kService, u"", {}});
  d.entries.push_back({InstallStep::CopyFile, 0, 0, folder + u"\\Plugwatch.exe", u"", serviceProgram});
  for (uint32_t view : {32u, 64u}) d.entries.push_back(Value(view, kDriverKey, u"SoftwarePath", folder));
  d.entries.push_back(Value(32, kDriverKey, u"Brokerd", u"Brokerd.exe"));
  AddProduct(d, uninstallView);
  d.entries.push_back({InstallStep::CreateService, kAutoStart, 0, kService, u"\"" + folder + u"\\Plugwatch.exe\"", {}});
  d.entries.push_back({InstallStep::StartService, 0, 0, kService, u"", {}});
  return d;
}

InstallDescription Variant(std::string_view name, uint32_t uninstallView, bool &known) {
  InstallDescription d;
  if (name == "reboot") d.exitCode = 3010;
  if (name == "rewrite" || name == "rewrite-restart") {
    d.entries.push_back({InstallStep::StopService, 0, 0, kService, u"", {}});
    d.entries.push_back({InstallStep::DeleteKey, 0, 32, kDriverKey, u"", {}});
  }
  AddProduct(d, uninstallView);
  if (name == "rewrite-restart") d.entries.push_back({InstallStep::StartService, 0, 0, kService, u"", {}});
  known = name == "plain" || name == "reboot" || name == "rewrite" || name == "rewrite-restart";
  return d;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string_view kind = argc > 1 ? argv[1] : "";
  if (kind == "package" && argc == 5) {
    std::ifstream in(argv[2], std::ios::binary);
    std::vector<uint8_t> program{std::istreambuf_iterator<char>(in), {}};
    if (!in && !in.eof()) return std::fprintf(stderr, "cannot read %s\n", argv[2]), 1;
    return Write(Package(program, 32), argv[3]) && Write(Package(program, 64), argv[4]) ? 0 : 1;
  }
  bool known = false;
  InstallDescription d32 = Variant(kind, 32, known), d64 = Variant(kind, 64, known);
  if (!known || argc != 4) {
    std::fprintf(stderr, "usage: MakeInstallDescription package <program> <out32> <out64> | <variant> <out32> <out64>\n");
    return 2;
  }
  return Write(d32, argv[2]) && Write(d64, argv[3]) ? 0 : 1;
}
