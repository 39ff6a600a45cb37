#include <platform/MachineFiles.h>

#include <winerror.h>

#include <machine/MachineFonts.h>

#include <mutex>
#include <set>

#include "FilePath.h"
#include "MachineLink.h"

namespace platform {

// Asked again each time: a test process may join one machine after another.
const char *MachineFontConfigFile() {
  std::string root = win32::MachineLink::Get().systemRoot();
  if (root.empty()) return nullptr;
  static std::mutex lock;
  static std::set<std::string> files;  // every path handed out stays valid
  std::lock_guard<std::mutex> held(lock);
  return files.insert(machine::FontConfigFile(root)).first->c_str();
}

std::string HostFileOf(const WCHAR *windowsPath, DWORD *error) {
  if (!windowsPath) {
    *error = ERROR_INVALID_PARAMETER;
    return {};
  }
  machine::DrivePath path = win32::ResolveFilePath(std::u16string_view(windowsPath));
  if (path.error != 0) {
    *error = path.error;
    return {};
  }
  if (!path.Exists()) {
    *error = path.MissingError();
    return {};
  }
  *error = 0;
  return path.hostPath;
}

}  // namespace platform
