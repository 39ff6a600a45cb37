/*
 * Starts a program through the shell's "open" verb and waits with no time limit for its exit code.
 * RunTrustedAndWait puts the signature check in front of that wait, and SystemInstallerPath builds
 * the installer's path from the system folder.
 */
#include "ProgramRun.h"

#include <shellapi.h>

#include "Report.h"
#include "SystemServices/FileSignature.h"

namespace Setupor {

DWORD RunTrustedAndWait(const std::u16string &file, const std::u16string &arguments) {
  if (LONG trust = VN::VerifyFileSignature(file.c_str())) {
    Report("WinVerifyTrust failed (0x%08X)\n", static_cast<DWORD>(trust));
    return static_cast<DWORD>(trust);
  }
  return RunAndWait(file, arguments);
}

DWORD RunAndWait(const std::u16string &file, const std::u16string &arguments) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // Keeps the process handle open so that the wait and GetExitCodeProcess can use it; it is closed
  // once the code is read.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = u"open";
  info.lpFile = file.c_str();
  info.lpParameters = arguments.c_str();
  info.nShow = SW_SHOWDEFAULT;
  if (!ShellExecuteExW(&info)) return GetLastError();
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(info.hProcess, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(info.hProcess, &code))
    code = static_cast<DWORD>(-1);
  CloseHandle(info.hProcess);
  return code;
}

std::u16string SystemInstallerPath() {
  WCHAR folder[MAX_PATH + 1] = {};
  UINT length = GetSystemDirectoryW(folder, MAX_PATH + 1);
  // A failed read, or a system folder path longer than MAX_PATH, falls back to the fixed default
  // path.
  if (length == 0 || length > MAX_PATH) return u"C:\\Windows\\system32\\msiexec.exe";
  return std::u16string(folder, length) + u"\\msiexec.exe";
}

}  // namespace Setupor
