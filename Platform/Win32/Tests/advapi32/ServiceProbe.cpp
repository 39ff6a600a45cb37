// A service for the service control manager's tests. It runs its dispatcher
// (exit code: 0, or the dispatcher's error), reports START_PENDING, then
// RUNNING accepting STOP and SESSIONCHANGE, and appends every control it
// receives to HKLM\Software\ServiceProbe "Controls" as
// "control:eventType:data in hex;". With the argument "hold" it stays
// START_PENDING until the event "ServiceProbeGo" is set. With "notify" it
// registers for the topology interfaces' device events while START_PENDING
// (after four registrations that must be refused: their errors go to
// "Refusals"), lists the present ones through the setup API into "Present"
// (paths, each ended by ";"), and at the stop unregisters twice (the
// results go to "Unregistered").
#include <windows.h>

#include <dbt.h>
#include <ksmedia.h>
#include <setupapi.h>

#include <string>
#include <vector>

namespace {

SERVICE_STATUS_HANDLE g_status = nullptr;
HANDLE g_stop = nullptr;
bool g_hold = false;
bool g_notify = false;
HDEVNOTIFY g_notification = nullptr;

void Report(DWORD state, DWORD accepted = 0) {
  SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, state, accepted, 0, 0, 0, 0};
  SetServiceStatus(g_status, &status);
}

// Appends `line` to the probe's text value.
void Append(const char16_t *value, const std::u16string &line) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\ServiceProbe", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != 0)
    return;
  std::vector<WCHAR> text(32768, 0);
  DWORD size = static_cast<DWORD>(text.size() * 2 - 2);
  RegQueryValueExW(key, value, nullptr, nullptr, reinterpret_cast<BYTE *>(text.data()), &size);
  std::u16string log = text.data() + line;
  RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE *>(log.c_str()),
                 static_cast<DWORD>((log.size() + 1) * 2));
  RegCloseKey(key);
}

std::u16string Number(DWORD value) {
  std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}

void Append(DWORD control, DWORD eventType, const BYTE *data, size_t bytes) {
  std::string line = std::to_string(control) + ":" + std::to_string(eventType) + ":";
  const char digits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < bytes; ++i) line += {digits[data[i] >> 4], digits[data[i] & 15]};
  Append(u"Controls", std::u16string(line.begin(), line.end()) + u";");
}

// The refusals, then the registration for the topology class.
void RegisterNotifications() {
  DEV_BROADCAST_DEVICEINTERFACE_W filter{sizeof filter, DBT_DEVTYP_DEVICEINTERFACE, 0, KSCATEGORY_TOPOLOGY, {}};
  DEV_BROADCAST_DEVICEINTERFACE_W shortRecord = filter, otherType = filter;
  shortRecord.dbcc_size = 28;
  otherType.dbcc_devicetype = DBT_DEVTYP_HANDLE;
  const struct {
    HANDLE recipient;
    DEV_BROADCAST_DEVICEINTERFACE_W *record;
  } refused[] = {{g_status, &shortRecord}, {g_status, &otherType}, {g_stop, &filter}, {nullptr, &filter}};
  for (const auto &attempt : refused) {
    SetLastError(0);
    HDEVNOTIFY handle = RegisterDeviceNotificationW(attempt.recipient, attempt.record, DEVICE_NOTIFY_SERVICE_HANDLE);
    Append(u"Refusals", (handle ? u"registered" : Number(GetLastError())) + u";");
  }
  g_notification = RegisterDeviceNotificationW(g_status, &filter, DEVICE_NOTIFY_SERVICE_HANDLE);
}

void ListPresent() {
  HDEVINFO list = SetupDiGetClassDevsW(&KSCATEGORY_TOPOLOGY, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (list == INVALID_HANDLE_VALUE) return Append(u"Present", u"error " + Number(GetLastError()));
  SP_DEVICE_INTERFACE_DATA data{sizeof data, {}, 0, 0};
  for (DWORD index = 0; SetupDiEnumDeviceInterfaces(list, nullptr, &KSCATEGORY_TOPOLOGY, index, &data); ++index) {
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailW(list, &data, nullptr, 0, &size, nullptr);
    std::vector<BYTE> buffer(size);
    auto *detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (SetupDiGetDeviceInterfaceDetailW(list, &data, detail, size, nullptr, nullptr))
      Append(u"Present", std::u16string(detail->DevicePath) + u";");
  }
  SetupDiDestroyDeviceInfoList(list);
}

void Unregister() {
  for (int round = 0; round < 2; ++round) {
    SetLastError(0);
    Append(u"Unregistered", (UnregisterDeviceNotification(g_notification) ? u"ok" : Number(GetLastError())) + u";");
  }
}

DWORD WINAPI Handler(DWORD control, DWORD eventType, LPVOID data, LPVOID) {
  // A device event's and a session change's data start with their size
  // (DEV_BROADCAST_HDR, WTSSESSION_NOTIFICATION).
  DWORD bytes = 0;
  if ((control == SERVICE_CONTROL_DEVICEEVENT || control == SERVICE_CONTROL_SESSIONCHANGE) && data)
    bytes = *static_cast<const DWORD *>(data);
  Append(control, eventType, static_cast<const BYTE *>(data), bytes);
  if (control == SERVICE_CONTROL_STOP) {
    if (g_notify) Unregister();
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
  if (g_notify) {
    RegisterNotifications();
    ListPresent();
  }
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
  g_notify = argc > 1 && std::u16string(argv[1]) == u"notify";
  g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  WCHAR name[] = u"Probe";
  SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : static_cast<int>(GetLastError());
}
