// Where a Windows path lives on the host: the machine's drive_c, "C:\" of
// every program. Every call of the platform that touches a file by its
// Windows path resolves it here, so that all of them agree on the rules:
// Win32 normalisation (NormalizeWindowsPath), then each component matched
// without case against what exists, as on a Windows file system, although
// the host's is case-sensitive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <machine/WindowsPath.h>

namespace machine {

struct DrivePath {
  uint32_t error = 0;  // from NormalizeWindowsPath, or ERROR_ACCESS_DENIED for a symbolic link on the way
  // <root>/drive_c/..., existing components spelled as they are on disk, the
  // rest as given (what a create makes).
  std::string hostPath;
  std::u16string windowsPath;  // canonical "C:\..." text, spelled as hostPath
  size_t components = 0;
  size_t existing = 0;  // how many leading components exist

  bool Exists() const { return error == 0 && existing == components; }
  // The folder that holds the last component exists (a create can go ahead).
  bool ParentExists() const { return error == 0 && existing + 1 >= components; }
  // The Win32 error for a path that does not exist: ERROR_FILE_NOT_FOUND
  // when only the last component is missing, else ERROR_PATH_NOT_FOUND.
  uint32_t MissingError() const;
};

// The drive_c folder of a machine.
std::string DriveRoot(const std::string &systemRoot);

DrivePath ResolveDrivePath(const std::string &systemRoot, std::u16string_view windowsPath,
                           std::u16string_view currentDirectory = u"C:\\");

// The host path of a Windows path, empty when the path is refused.
std::string HostPathOf(const std::string &systemRoot, const std::u16string &windowsPath);

// The Windows path of a host file under drive_c; nullopt for one outside it.
std::optional<std::u16string> WindowsPathOfHost(const std::string &systemRoot, const std::string &hostPath);

// Case folding of file names: the simple upper-case mapping of each UTF-16
// unit, as the file systems' upcase tables do.
char16_t FoldFileNameUnit(char16_t unit);
bool FileNamesEqual(std::u16string_view a, std::u16string_view b);

}  // namespace machine
