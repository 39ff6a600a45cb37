/*
 * Turns a Windows path into a drive path under the machine's system root, with CurrentDirectory()
 * passed for relative names; without a root, nothing is resolved.
 */
#include "FilePath.h"

#include <winerror.h>

#include <machine/Text.h>

#include "MachineLink.h"

namespace win32 {

machine::DrivePath ResolveFilePath(std::u16string_view windowsPath) {
  std::string root = MachineLink::Get().systemRoot();
  if (root.empty()) {
    machine::DrivePath none;
    none.error = ERROR_NOT_READY;
    return none;
  }
  return machine::ResolveDrivePath(root, windowsPath, CurrentDirectory());
}

machine::DrivePath ResolveFilePath(const char *windowsPath) {
  // A null narrow path is resolved as the empty string.
  return ResolveFilePath(machine::ToUtf16(windowsPath ? windowsPath : ""));
}

}  // namespace win32
