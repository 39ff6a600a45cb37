// The system's own programs that the machine carries: at every boot the
// installer stand-in (Msiexec, built beside the daemon) is copied to
// C:\Windows\system32\msiexec.exe and trusted as a file of the system (its
// digest, as Windows' own catalogs list its files), and, when the registry
// has no association for installer databases yet, ".msi" is associated with
// it, so that the shell's "open" on a database runs "msiexec.exe /i". A
// machine whose daemon has no stand-in beside it boots without one.
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

#include <machine/DrivePath.h>
#include <machine/TrustStore.h>

#include "Daemon.h"
#include "Registry.h"
#include "RegistryPath.h"

namespace machine {

namespace {

constexpr char kInstallerStandInFile[] = "Msiexec";
constexpr char16_t kSystemInstallerPath[] = u"C:\\Windows\\system32\\msiexec.exe";
constexpr uint32_t kRegSzType = 1;

std::vector<uint8_t> TextValue(const std::u16string &text) {
  std::vector<uint8_t> data;
  for (char16_t unit : text) {
    data.push_back(static_cast<uint8_t>(unit));
    data.push_back(static_cast<uint8_t>(unit >> 8));
  }
  data.insert(data.end(), {0, 0});
  return data;
}

std::vector<std::u16string> ClassesKey(std::initializer_list<std::u16string> below) {
  std::vector<std::u16string> path{kMachineRoot, u"Software", u"Classes"};
  path.insert(path.end(), below);
  return path;
}

void SetDefaultText(Registry &registry, const std::vector<std::u16string> &path, const std::u16string &text) {
  const int64_t now = RegistryTimeNow();
  registry.Change({RegistryChange::Kind::CreateKey, path, {}, 0, {}, now});
  registry.Change({RegistryChange::Kind::SetValue, path, u"", kRegSzType, TextValue(text), now});
}

void PlaceSystemInstaller(Daemon &daemon, Registry &registry, SystemFiles &files) {
  std::error_code error;
  const std::filesystem::path standIn =
      std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / kInstallerStandInFile;
  if (error || !std::filesystem::exists(standIn, error)) return;
  const std::string target = HostPathOf(daemon.root(), kSystemInstallerPath);
  std::filesystem::create_directories(std::filesystem::path(target).parent_path(), error);
  if (!std::filesystem::copy_file(standIn, target, std::filesystem::copy_options::overwrite_existing, error)) {
    daemon.recorder().Record(Ring::Processes, "the system's installer was not placed: " + error.message());
    return;
  }
  if (auto digest = DigestOfFile(target)) files.digests.push_back(*digest);
  if (registry.tree().Find(ClassesKey({u".msi"}))) return;
  SetDefaultText(registry, ClassesKey({u".msi"}), u"Msi.Package");
  SetDefaultText(registry, ClassesKey({u"Msi.Package", u"shell", u"open", u"command"}),
                 u"\"" + std::u16string(kSystemInstallerPath) + u"\" /i \"%1\"");
}

}  // namespace

std::shared_ptr<const SystemFiles> RegisterSystemPrograms(Daemon &daemon, std::shared_ptr<Registry> registry) {
  auto files = std::make_shared<SystemFiles>();
  daemon.OnStart([&daemon, registry, files] { PlaceSystemInstaller(daemon, *registry, *files); });
  return files;
}

}  // namespace machine
