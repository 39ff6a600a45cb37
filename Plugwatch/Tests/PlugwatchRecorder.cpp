// The service program with a recording device work, for the tests that
// drive it through the service control manager: each device-work call is
// appended to HKLM\Software\PlugwatchRecorder "Calls" as "line;".
#include <windows.h>

#include "Plugwatch.h"
#include "ProgramEntry.h"
#include "RecordingDeviceWork.h"

namespace {

void Append(const std::u16string &line) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\PlugwatchRecorder", 0, nullptr, 0, KEY_READ | KEY_WRITE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  WCHAR text[4096] = {};
  DWORD size = sizeof(text) - sizeof(WCHAR);
  RegQueryValueExW(key, u"Calls", nullptr, nullptr, reinterpret_cast<BYTE *>(text), &size);
  const std::u16string calls = std::u16string(text) + line + u";";
  RegSetValueExW(key, u"Calls", 0, REG_SZ, reinterpret_cast<const BYTE *>(calls.c_str()),
                 static_cast<DWORD>((calls.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
  return Plugwatch::PlugwatchMain(commandLine, [] {
    return std::make_unique<Plugwatch::Plugwatch>(std::make_unique<Plugwatch::RecordingDeviceWork>(Append));
  });
}
