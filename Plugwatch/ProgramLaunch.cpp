#include "ProgramLaunch.h"

#include <softpub.h>
#include <wintrust.h>

#include <string>

#include "Plugwatch.h"

namespace Plugwatch {

HRESULT VerifyFileSignature(const WCHAR *path) {
  WINTRUST_FILE_INFO file{sizeof file, path, nullptr, nullptr};
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_IGNORE;
  data.dwProvFlags = WTD_SAFER_FLAG;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  return WinVerifyTrust(nullptr, &action, &data) == 0 ? 0 : E_FAIL;
}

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
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

bool IsRunningUnderWow64(Plugwatch &service) {
  using IsWow64ProcessFunction = BOOL(WINAPI *)(HANDLE, PBOOL);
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
