/*
 * Gates program starts on the file signature check and tells whether this process runs under
 * WOW64. Both report their failures through the service's log and return without retrying.
 */
#include "ProgramLaunch.h"

#include <string>

#include "Plugwatch.h"
#include "SystemServices/FileSignature.h"

namespace Plugwatch {

HRESULT VerifyFileSignature(const WCHAR *path) { return VN::VerifyFileSignature(path) == 0 ? 0 : E_FAIL; }

void LaunchApp(Plugwatch &service, const WCHAR *path, const WCHAR *commandLine) {
  if (FAILED(VerifyFileSignature(path))) {
    service.LogInfo(u"LaunchApp(): signature verification failed for file %s", path);
    return;
  }
  std::u16string line = commandLine;  // CreateProcessW may write into it
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(path, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    service.LogLastError(u"CreateProcess failed");
    return;
  }
  // Both handles are closed at once because the started program is never waited on; keeping them
  // would hold one process and one thread handle per launch.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

bool IsRunningUnderWow64(Plugwatch &service) {
  using IsWow64ProcessFunction = BOOL(WINAPI *)(HANDLE, PBOOL);
  // IsWow64Process is looked up at run time instead of being linked, so the program still loads
  // where kernel32 lacks that export.
  HMODULE kernel32 = GetModuleHandleW(u"kernel32");
  auto isWow64Process =
      kernel32 ? reinterpret_cast<IsWow64ProcessFunction>(GetProcAddress(kernel32, "IsWow64Process")) : nullptr;
  if (!isWow64Process) return false;
  BOOL wow64 = FALSE;
  if (!isWow64Process(GetCurrentProcess(), &wow64)) {
    service.LogLastError(u"IsWow64Process() failed");
    return false;
  }
  return wow64 != FALSE;
}

}  // namespace Plugwatch
