// A program with one top-level window, for the tests of windows across
// processes. Commands (the first argument):
//   serve <event> [minimized]  the panel's window (kPanelClass, title "Probe
//       panel", 432 x 420 at 100,100, extended style WS_EX_APPWINDOW),
//       minimised when asked; sets the named event once it is up. A
//       WM_COPYDATA answers the CRC-32 of its bytes xor its dwData when it
//       runs on the window's thread (0 elsewhere);
//       dwData 0xDEAD never answers; dwData 1 invalidates the window and
//       answers 1 when it is enabled, 2 when disabled; dwData 2 answers 1 +
//       the WM_PAINTs handled since; dwData 3 answers the last mouse-button
//       message (high 32 bits) and its lParam (low); dwData 4 the client
//       area's screen origin (x low, y high 32 bits). Ends with its window
//       (exit code 0).
//   box <event> <flags> <caption> <text>  the same window, then
//       MessageBoxW(window, text, caption, flags) (flags in hex); exits
//       with the answer, + 0x100 when the window is enabled afterwards.
//   second <text>  a second start of the panel: finds the first one's
//       window by its class in other letter case, brings it forward,
//       restores it when minimised, brings forward its last active popup,
//       and sends it <text> in UTF-8 with its zero as WM_COPYDATA 0x465;
//       exits with the answer, or with 1 when it found no window.
//   pair <title> <other title> <ready event> <go event> <rounds>  a window
//       of the panel's class titled <title>; sets <ready event>, waits for
//       <go event>, then sends the window titled <other title> <rounds>
//       WM_COPYDATAs from the window's thread, while that window's process
//       does the same to this one; sets <ready event> again when every
//       answer was right (else exits with the round that failed + 1) and
//       answers on until it is ended.
#include <windows.h>

#include <string>

#include "Crc32.h"

namespace {

constexpr const WCHAR *kPanelClass = u"{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}_ControlPanel";
constexpr const WCHAR *kPanelClassOtherCase = u"{17fe4dd0-18c0-4125-a44f-af0473e2ac8b}_controlpanel";
constexpr ULONG_PTR kNeverAnswer = 0xDEAD;

DWORD windowThread = 0;
LRESULT paints = 0;
uint64_t lastButton = 0;

LRESULT CALLBACK PanelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COPYDATA: {
      const auto *copy = reinterpret_cast<const COPYDATASTRUCT *>(lParam);
      if (copy->dwData == kNeverAnswer) Sleep(INFINITE);
      if (copy->dwData == 1) {
        paints = 0;
        InvalidateRect(hwnd, nullptr, TRUE);
        return IsWindowEnabled(hwnd) ? 1 : 2;
      }
      if (copy->dwData == 2) return 1 + paints;
      if (copy->dwData == 3) return static_cast<LRESULT>(lastButton);
      if (copy->dwData == 4) {
        POINT origin{0, 0};
        ClientToScreen(hwnd, &origin);
        return static_cast<LRESULT>(static_cast<uint32_t>(origin.x) | (uint64_t{static_cast<uint32_t>(origin.y)} << 32));
      }
      if (GetCurrentThreadId() != windowThread) return 0;
      return static_cast<LRESULT>(Crc32OfBytes(copy->lpData, copy->cbData) ^ static_cast<uint32_t>(copy->dwData));
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      lastButton = (uint64_t{message} << 32) | static_cast<uint32_t>(lParam);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(hwnd, &paint);
      EndPaint(hwnd, &paint);
      ++paints;
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// The panel's window, shown (and minimised when asked); null on failure.
HWND CreatePanel(const WCHAR *eventName, bool minimized) {
  windowThread = GetCurrentThreadId();
  WNDCLASSW windowClass{};
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = PanelProc;
  windowClass.lpszClassName = kPanelClass;
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  if (!RegisterClassW(&windowClass)) return nullptr;
  HWND hwnd = CreateWindowExW(WS_EX_APPWINDOW, kPanelClass, u"Probe panel", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                              432, 420, nullptr, nullptr, nullptr, nullptr);
  if (!hwnd) return nullptr;
  if (minimized) ShowWindow(hwnd, SW_MINIMIZE);
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName);
  if (!ready || !SetEvent(ready)) return nullptr;
  CloseHandle(ready);
  return hwnd;
}

int Serve(const WCHAR *eventName, bool minimized) {
  if (!CreatePanel(eventName, minimized)) return 2;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

int Box(const WCHAR *eventName, const WCHAR *flags, const WCHAR *caption, const WCHAR *text) {
  HWND hwnd = CreatePanel(eventName, false);
  if (!hwnd) return 2;
  UINT type = 0;
  for (const WCHAR *digit = flags; *digit; ++digit)
    type = type * 16 + static_cast<UINT>(*digit <= u'9' ? *digit - u'0' : (*digit | 0x20) - u'a' + 10);
  int answer = MessageBoxW(hwnd, text, caption, type);
  return answer + (IsWindowEnabled(hwnd) ? 0x100 : 0);
}

int SecondStart(const WCHAR *text) {
  HWND first = FindWindowW(kPanelClassOtherCase, nullptr);
  if (!first) return 1;
  BringWindowToTop(first);
  if (IsIconic(first)) ShowWindow(first, SW_RESTORE);
  HWND popup = GetLastActivePopup(first);
  if (popup && popup != first) BringWindowToTop(popup);
  std::string utf8;
  for (const WCHAR *unit = text; *unit; ++unit) utf8.push_back(static_cast<char>(*unit));  // ASCII arguments
  COPYDATASTRUCT copy{0x465, static_cast<DWORD>(utf8.size() + 1), utf8.data()};
  return static_cast<int>(SendMessageW(first, WM_COPYDATA, 0x465, reinterpret_cast<LPARAM>(&copy)));
}

int Pair(const WCHAR *title, const WCHAR *otherTitle, const WCHAR *readyName, const WCHAR *goName, const WCHAR *rounds) {
  windowThread = GetCurrentThreadId();
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = PanelProc;
  windowClass.lpszClassName = kPanelClass;
  if (!RegisterClassW(&windowClass)) return 2;
  HWND hwnd = CreateWindowExW(0, kPanelClass, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200, 100, nullptr,
                              nullptr, nullptr, nullptr);
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, readyName), go = OpenEventW(SYNCHRONIZE, FALSE, goName);
  if (!hwnd || !ready || !go || !SetEvent(ready) || WaitForSingleObject(go, 60000) != WAIT_OBJECT_0) return 3;
  HWND other = FindWindowW(kPanelClass, otherTitle);
  if (!other) return 4;
  int count = 0;
  for (const WCHAR *digit = rounds; *digit; ++digit) count = count * 10 + (*digit - u'0');
  for (int round = 0; round < count; ++round) {
    const uint32_t data = static_cast<uint32_t>(round) * 2654435761u;
    COPYDATASTRUCT copy{0x1000 + static_cast<ULONG_PTR>(round), sizeof data, const_cast<uint32_t *>(&data)};
    const auto answer = static_cast<uint32_t>(SendMessageW(other, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)));
    if (answer != (Crc32OfBytes(&data, sizeof data) ^ static_cast<uint32_t>(copy.dwData))) return 10 + round;
  }
  SetEvent(ready);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

}  // namespace

int wmain(int argc, WCHAR **argv) {
  std::u16string command = argc > 1 ? argv[1] : u"";
  if (command == u"serve" && argc > 2) return Serve(argv[2], argc > 3 && std::u16string(argv[3]) == u"minimized");
  if (command == u"second" && argc > 2) return SecondStart(argv[2]);
  if (command == u"box" && argc > 5) return Box(argv[2], argv[3], argv[4], argv[5]);
  if (command == u"pair" && argc > 6) return Pair(argv[2], argv[3], argv[4], argv[5], argv[6]);
  return 100;
}
