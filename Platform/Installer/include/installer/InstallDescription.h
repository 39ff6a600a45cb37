// The package's installation description: what the installer writes, in one
// file that the package build makes and the machine's installer stand-in
// applies. Little-endian:
//   header  "TavraIns", u32 format (1), u32 exit code, u32 entry count
//   entry   u32 step, u32 number, u32 view, u32 path units, u32 name units,
//           u32 data bytes, then the path and name (UTF-16) and the data
// and nothing after the last entry. Per step (unused fields are zero/empty):
//   CopyFile       path: target "C:\..." in canonical form; data: the bytes
//   SetValue       view 32/64; path: key below HKEY_LOCAL_MACHINE; name:
//                  value name (empty: the default value); number: REG_SZ,
//                  REG_EXPAND_SZ, REG_BINARY, REG_DWORD (4 bytes),
//                  REG_MULTI_SZ or REG_QWORD (8 bytes); data: the value
//   DeleteKey      view 32/64; path: key below HKEY_LOCAL_MACHINE
//   CreateService  path: service name; name: image path; number: start type
//   StopService, StartService   path: service name
// The file comes from outside the machine's trust: a description whose
// sizes do not add up to exactly the file, or whose paths could leave their
// place (a file path that normalises to anything but itself, so no "..",
// "/" or trailing dots; a key path with "." or ".." components), is refused
// whole, so nothing of it is ever applied.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace installer {

enum class InstallStep : uint32_t {
  CopyFile = 1,
  SetValue = 2,
  DeleteKey = 3,
  CreateService = 4,
  StopService = 5,
  StartService = 6,
};

struct InstallEntry {
  InstallStep step = InstallStep::CopyFile;
  uint32_t number = 0;  // SetValue: the value type; CreateService: the start type
  uint32_t view = 0;    // SetValue, DeleteKey: the registry view, 32 or 64
  std::u16string path;
  std::u16string name;
  std::vector<uint8_t> data;
  bool operator==(const InstallEntry &) const = default;
};

struct InstallDescription {
  uint32_t exitCode = 0;  // what the installer exits with after applying it
  std::vector<InstallEntry> entries;
  bool operator==(const InstallDescription &) const = default;
};

// The description, or nullopt with a one-line reason.
std::optional<InstallDescription> ParseInstallDescription(const uint8_t *data, size_t size, std::string &reason);

// The file of a description; every description ParseInstallDescription
// accepts encodes to the bytes it was read from.
std::vector<uint8_t> EncodeInstallDescription(const InstallDescription &description);

}  // namespace installer
