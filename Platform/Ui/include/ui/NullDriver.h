// Test hook of the Null display driver, for tests inside the process that
// owns the windows: a top-level window's pixels, a PNG of them, and device
// input. Never called by a deliverable; the machine's own injection and
// screenshots will reach these entry points through the daemon.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ui::null {

struct Pixels {
  LONG width = 0;
  LONG height = 0;
  std::vector<uint32_t> rgb;  // 0x00RRGGBB, rows top-down, the whole window
  // The pixel at window coordinates (x, y) as a COLORREF.
  COLORREF At(LONG x, LONG y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return CLR_INVALID;
    uint32_t pixel = rgb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
  }
};

// False for a window that is not a top-level window of this process.
WINBASEAPI bool ReadPixels(HWND topLevel, Pixels *out);
WINBASEAPI bool WritePng(HWND topLevel, const char *path);

// Device events at screen points; time is the event's stamp (a GetTickCount
// value), on which double clicks are decided. An event goes to the capture
// window, else to the window under the point (a key: the focus window, else
// the active one), and becomes a message of that window's thread.
WINBASEAPI void MouseMove(POINT screen, DWORD time);
WINBASEAPI void MouseButton(BYTE button, bool down, POINT screen, DWORD time);  // VK_LBUTTON, VK_RBUTTON, VK_MBUTTON
WINBASEAPI void MouseWheel(POINT screen, int delta, bool horizontal, DWORD time);
WINBASEAPI void Key(BYTE virtualKey, bool down, DWORD time);
WINBASEAPI void Text(const WCHAR *text, DWORD time);

// A thread's queue in one line (what waits in it, its timers, whether it
// is answering a sent message), for tests that report a hang.
WINBASEAPI std::string DescribeQueue(DWORD threadId);

}  // namespace ui::null
