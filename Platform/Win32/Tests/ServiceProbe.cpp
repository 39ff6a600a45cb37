// A service for the service control manager's tests. It runs its dispatcher
// (exit code: 0, or the dispatcher's error), reports START_PENDING, then
// RUNNING accepting STOP and SESSIONCHANGE, and appends every control it
// receives to HKLM\Software\ServiceProbe "Controls" as
// "control:eventType:data in hex;". With the argument "hold" it stays
// START_PENDING until the event "ServiceProbeGo" is set.
#include <windows.h>

#include <string>

namespace {

SERVICE_STATUS_HANDLE g_status = nullptr;
HANDLE g_stop = nullptr;
bool g_hold = false;

void Report(DWORD state, DWORD accepted = 0) {
  SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, state, accepted, 0, 0, 0, 0};
  SetServiceStatus(g_status, &status);
}

void Append(DWORD control, DWORD eventType, const BYTE *data, size_t bytes) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\ServiceProbe", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != 0)
    return;
  WCHAR text[4096] = {};
  DWORD size = sizeof(text) - 2;
  RegQueryValueExW(key, u"Controls", nullptr, nullptr, reinterpret_cast<BYTE *>(text), &size);
  std::u16string log(text);
  std::string line = std::to_string(control) + ":" + std::to_string(eventType) + ":";
  const char digits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < bytes; ++i) line += {digits[data[i] >> 4], digits[data[i] & 15]};
  log += std::u16string(line.begin(), line.end()) + u";";
  RegSetValueExW(key, u"Controls", 0, REG_SZ, reinterpret_cast<const BYTE *>(log.c_str()),
                 static_cast<DWORD>((log.size() + 1) * 2));
  RegCloseKey(key);
}

DWORD WINAPI Handler(DWORD control, DWORD eventType, LPVOID data, LPVOID) {
  // A device event's data starts with its size (DEV_BROADCAST_HDR).
  DWORD bytes = 0;
  if (control == SERVICE_CONTROL_DEVICEEVENT && data) bytes = *static_cast<const DWORD *>(data);
  Append(control, eventType, static_cast<const BYTE *>(data), bytes);
  if (control == SERVICE_CONTROL_STOP) {
    Report(SERVICE_STOP_PENDING);
    SetEvent(g_stop);
  }
  return NO_ERROR;
}

VOID WINAPI ServiceMain(DWORD, LPWSTR *) {
  // Any name serves an own-process service.
  g_status = RegisterServiceCtrlHandlerExW(u"Some Other Name", Handler, nullptr);
  if (!g_status) return;
  Report(SERVICE_START_PENDING);
  if (g_hold) {
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, u"ServiceProbeGo");
    WaitForSingleObject(go, INFINITE);
    CloseHandle(go);
  }
  Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SESSIONCHANGE);
  WaitForSingleObject(g_stop, INFINITE);
  Report(SERVICE_STOPPED);
}

}  // namespace

int wmain(int argc, WCHAR **argv) {
  g_hold = argc > 1 && std::u16string(argv[1]) == u"hold";
  g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  WCHAR name[] = u"Probe";
  SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : static_cast<int>(GetLastError());
}
