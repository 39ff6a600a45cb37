// The machine's stand-in for a runtime-library installer, carried by the
// package as "vcredist_x86.exe" and "vcredist_x64.exe". It installs
// nothing: it appends "<its file name> <command tail>;" to the text value
// "Runs" of HKLM\Software\TavraRuntimeInstaller (32-bit view), so a test
// sees which installers ran, in order and with what arguments, and exits
// with the DWORD value named by its file name under that key's "ExitCodes"
// subkey (0 when there is none), which a test sets to script a failure,
// "already installed" (1638) or "restart required" (3010).
#include <windows.h>

#include <string>

namespace {

constexpr const char16_t *kKey = u"Software\\TavraRuntimeInstaller";
constexpr const char16_t *kExitCodesKey = u"Software\\TavraRuntimeInstaller\\ExitCodes";

std::u16string OwnFileName() {
  WCHAR path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::u16string full(path, length);
  return full.substr(full.find_last_of(u'\\') + 1);
}

void AppendRun(const std::u16string &run) {
  HKEY key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  std::u16string runs(4096, u'\0');
  DWORD size = static_cast<DWORD>(runs.size() * sizeof(WCHAR));
  if (RegQueryValueExW(key, u"Runs", nullptr, nullptr, reinterpret_cast<BYTE *>(runs.data()), &size) != ERROR_SUCCESS)
    size = 0;
  runs.resize(size / sizeof(WCHAR));
  while (!runs.empty() && runs.back() == u'\0') runs.pop_back();
  runs += run + u";";
  RegSetValueExW(key, u"Runs", 0, REG_SZ, reinterpret_cast<const BYTE *>(runs.c_str()),
                 static_cast<DWORD>((runs.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
}

DWORD ScriptedExitCode(const std::u16string &fileName) {
  DWORD code = 0, size = sizeof code;
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kExitCodesKey, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) return 0;
  if (RegQueryValueExW(key, fileName.c_str(), nullptr, nullptr, reinterpret_cast<BYTE *>(&code), &size) !=
      ERROR_SUCCESS)
    code = 0;
  RegCloseKey(key);
  return code;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandTail, int) {
  std::u16string fileName = OwnFileName();
  AppendRun(fileName + u" " + commandTail);
  return static_cast<int>(ScriptedExitCode(fileName));
}
