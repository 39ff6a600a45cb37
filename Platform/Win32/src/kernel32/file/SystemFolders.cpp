// The system's folders and the account's temporary folder. A program of the
// machine learns its account from the variable the daemon gives it
// (machine::kAccountVariable); one outside a machine is the interactive user.
#include <fileapi.h>
#include <processenv.h>
#include <sysinfoapi.h>
#include <errhandlingapi.h>
#include <winerror.h>

#include <cstdlib>
#include <string>

#include <machine/Tokens.h>
#include <platform/FaultPlan.h>

#include "ProcessAccount.h"

namespace {

// Copies text and its terminator when it fits: its length; otherwise the
// size it needs, terminator included.
DWORD CopyOut(const std::u16string &text, LPWSTR buffer, DWORD size) {
  if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

// A variable that names a folder by its Windows path ("X:\..."); the host's
// own variables of the same names name host folders and are passed over.
bool WindowsFolderVariable(const char16_t *name, std::u16string &folder) {
  WCHAR value[MAX_PATH + 1];
  DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH + 1);
  if (length < 3 || length > MAX_PATH) return false;
  bool drive = ((value[0] | 0x20) >= u'a' && (value[0] | 0x20) <= u'z') && value[1] == u':' && value[2] == u'\\';
  if (!drive) return false;
  folder.assign(value, length);
  return true;
}

}  // namespace

machine::MachineUser win32::ProcessAccount() {
  const char *name = std::getenv(machine::kAccountVariable);
  auto user = name ? machine::UserNamed(name) : std::nullopt;
  return user.value_or(machine::MachineUser::Interactive);
}

extern "C" {

UINT WINAPI GetSystemDirectoryW(LPWSTR buffer, UINT size) { return CopyOut(u"C:\\Windows\\system32", buffer, size); }

UINT WINAPI GetWindowsDirectoryW(LPWSTR buffer, UINT size) { return CopyOut(u"C:\\Windows", buffer, size); }

DWORD WINAPI GetTempPathW(DWORD bufferLength, LPWSTR buffer) {
  if (DWORD fault = win32::PlannedFault("GetTempPathW")) {
    SetLastError(fault);
    return 0;
  }
  std::u16string folder;
  if (!WindowsFolderVariable(u"TMP", folder) && !WindowsFolderVariable(u"TEMP", folder) &&
      !WindowsFolderVariable(u"USERPROFILE", folder))
    folder = machine::TempFolderOf(win32::ProcessAccount());
  if (folder.back() != u'\\') folder += u'\\';
  return CopyOut(folder, buffer, bufferLength);
}
}
