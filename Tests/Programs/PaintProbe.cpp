// A program whose window shows known pixels, for screenshots taken through
// the machine. Arguments: <x> <y> <colour> [wait]. A 200 x 150 popup
// window (no frame: the whole window is client area) at x,y is painted in
// WM_PAINT with FillRect: all of it in <colour> (hex RRGGBB) and the marker,
// the rectangle (20,30)-(70,80), in kMarker. With "wait" the program then
// sleeps in a wait that never ends, so only the machine can show its
// window. Otherwise it runs its messages: WM_COPYDATA with dwData
// (width << 16 | height) resizes the window (painted again), and a left
// button press ends the program (exit code 0). Typed characters (WM_CHAR)
// are kept; Enter ends the program with their fold as its exit code (each
// character's code added to 31 times the fold of those before it, kept to
// 31 bits).
#include <windows.h>

#include <string>

namespace {

constexpr COLORREF kMarker = RGB(0x10, 0xE0, 0x70);
constexpr RECT kMarkerRect{20, 30, 70, 80};
COLORREF background = 0;
int typed = 0, exitCode = 0;

LRESULT CALLBACK PaintProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      RECT client;
      GetClientRect(hwnd, &client);
      HBRUSH fill = CreateSolidBrush(background), marker = CreateSolidBrush(kMarker);
      FillRect(dc, &client, fill);
      FillRect(dc, &kMarkerRect, marker);
      DeleteObject(fill);
      DeleteObject(marker);
      EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_COPYDATA: {
      ULONG_PTR size = reinterpret_cast<const COPYDATASTRUCT *>(lParam)->dwData;
      SetWindowPos(hwnd, nullptr, 0, 0, static_cast<int>(size >> 16), static_cast<int>(size & 0xFFFF),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 1;
    }
    case WM_LBUTTONDOWN:
      DestroyWindow(hwnd);
      return 0;
    case WM_CHAR:
      typed = (typed * 31 + static_cast<int>(wParam)) & 0x7FFFFFFF;
      return 0;
    case WM_KEYDOWN:
      if (wParam != VK_RETURN) return DefWindowProcW(hwnd, message, wParam, lParam);
      exitCode = typed;
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(exitCode);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

int Number(const WCHAR *text, int base) {
  int value = 0;
  for (; *text; ++text)
    value = value * base + (*text <= u'9' ? *text - u'0' : (*text | 0x20) - u'a' + 10);
  return value;
}

}  // namespace

int wmain(int argc, WCHAR **argv) {
  if (argc < 4) return 100;
  int rgb = Number(argv[3], 16);
  background = RGB(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = PaintProc;
  windowClass.lpszClassName = u"PaintProbe";
  if (!RegisterClassW(&windowClass)) return 2;
  HWND hwnd = CreateWindowExW(0, u"PaintProbe", u"Paint probe", WS_POPUP | WS_VISIBLE, Number(argv[1], 10),
                              Number(argv[2], 10), 200, 150, nullptr, nullptr, nullptr, nullptr);
  if (!hwnd) return 3;
  UpdateWindow(hwnd);
  if (argc > 4 && std::u16string(argv[4]) == u"wait") {
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(never, INFINITE);
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return exitCode;
}
