// A program that hears of device interfaces through its windows, as
// programs with windows do (RegisterDeviceNotificationW with a window
// handle, WM_DEVICECHANGE). Command line: <ready event> <stop event> <file>.
// A message-only window registers for the topology class, and a top-level
// window that is never shown for every class. It writes <file> (rewritten
// whole at each change) with lines:
//   refusals A;B;C;   a null window, an unknown recipient kind ("refused"
//                     or "registered"), a short filter (its error)
//   event W E T P     window W (1 or 2) got event E (hex) of record type T
//                     for path P; a record whose size, class or thread was
//                     wrong says "bad" instead of T
//   unregistered X;Y; the first registration undone twice (ok or the error)
// It sets <ready event> once registered, and ends when <stop event> is set
// (exit code 0; others: setup failed).
#include <windows.h>

#include <corecrt_io.h>
#include <dbt.h>
#include <ks.h>
#include <ksmedia.h>

#include <cstring>
#include <string>

namespace {

std::string g_text;
std::u16string g_file;
DWORD g_windowThread = 0;
HWND g_windows[2] = {};

// Through the C runtime's descriptors (paths under C:\).
void Save() {
  int descriptor = -1;
  if (_wsopen_s(&descriptor, g_file.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _SH_DENYNO,
                _S_IREAD | _S_IWRITE) != 0)
    return;
  _write(descriptor, g_text.data(), static_cast<unsigned>(g_text.size()));
  _close(descriptor);
}

std::string Narrow(const WCHAR *text) {
  std::string out;
  for (; *text; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return out;
}

void Record(HWND hwnd, WPARAM event, const DEV_BROADCAST_DEVICEINTERFACE_W *record) {
  const int window = hwnd == g_windows[0] ? 1 : 2;
  char head[64];
  std::string type = "bad";
  std::string path;
  if (record) {
    path = Narrow(record->dbcc_name);
    const size_t units = std::char_traits<WCHAR>::length(record->dbcc_name) + 1;
    const bool sizeRight = record->dbcc_size == offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + units * 2;
    const bool classRight = window == 2 || std::memcmp(&record->dbcc_classguid, &KSCATEGORY_TOPOLOGY, sizeof(GUID)) == 0;
    if (sizeRight && classRight && GetCurrentThreadId() == g_windowThread)
      type = std::to_string(record->dbcc_devicetype);
  }
  std::snprintf(head, sizeof head, "event %d %lx ", window, static_cast<unsigned long>(event));
  g_text += head + type + " " + path + "\n";
  Save();
}

LRESULT CALLBACK ProbeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DEVICECHANGE && (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)) {
    Record(hwnd, wParam, reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W *>(lParam));
    return TRUE;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

std::string Outcome(HDEVNOTIFY handle, bool withError) {
  if (handle) return "registered";
  return withError ? std::to_string(GetLastError()) : "refused";
}

}  // namespace

int wmain(int argc, WCHAR **argv) {
  if (argc != 4) return 100;
  g_file = argv[3];
  g_windowThread = GetCurrentThreadId();
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = ProbeProc;
  windowClass.lpszClassName = u"DeviceChangeProbe";
  if (!RegisterClassW(&windowClass)) return 2;
  g_windows[0] = CreateWindowExW(0, u"DeviceChangeProbe", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  g_windows[1] = CreateWindowExW(0, u"DeviceChangeProbe", u"Probe", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                 nullptr, nullptr, nullptr);
  if (!g_windows[0] || !g_windows[1]) return 3;

  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = KSCATEGORY_TOPOLOGY;
  DEV_BROADCAST_DEVICEINTERFACE_W shortFilter = filter;
  shortFilter.dbcc_size = 12;
  g_text = "refusals " + Outcome(RegisterDeviceNotificationW(nullptr, &filter, DEVICE_NOTIFY_WINDOW_HANDLE), false) +
           ";" + Outcome(RegisterDeviceNotificationW(g_windows[0], &filter, 8), false) + ";" +
           Outcome(RegisterDeviceNotificationW(g_windows[0], &shortFilter, DEVICE_NOTIFY_WINDOW_HANDLE), true) + ";\n";
  HDEVNOTIFY topology = RegisterDeviceNotificationW(g_windows[0], &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  HDEVNOTIFY every = RegisterDeviceNotificationW(g_windows[1], &filter,
                                                 DEVICE_NOTIFY_WINDOW_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES);
  if (!topology || !every) return 4;
  Save();

  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[1]);
  HANDLE stop = OpenEventW(SYNCHRONIZE, FALSE, argv[2]);
  if (!ready || !stop || !SetEvent(ready)) return 5;
  // The stop ends the message loop from another thread.
  HANDLE stopper = CreateThread(
      nullptr, 0,
      [](LPVOID stopEvent) -> DWORD {
        WaitForSingleObject(static_cast<HANDLE>(stopEvent), INFINITE);
        return PostThreadMessageW(g_windowThread, WM_QUIT, 0, 0) ? 0 : 1;
      },
      stop, 0, nullptr);
  if (!stopper) return 6;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  WaitForSingleObject(stopper, INFINITE);
  CloseHandle(stopper);
  g_text += "unregistered ";
  for (int round = 0; round < 2; ++round) {
    SetLastError(0);
    g_text += (UnregisterDeviceNotification(topology) ? std::string("ok") : std::to_string(GetLastError())) + ";";
  }
  g_text += "\n";
  UnregisterDeviceNotification(every);
  Save();
  return 0;
}
