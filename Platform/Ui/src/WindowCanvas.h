// Where drawing on a window's client area lands: the display driver's
// surface of its top-level window, with the window manager's lock held for
// as long as the canvas is open (so the surface cannot move meanwhile).
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <optional>

namespace ui {

struct WindowCanvas {
  std::unique_lock<std::mutex> held;
  HWND root = nullptr;
  uint32_t *pixels = nullptr;  // 0x00RRGGBB, rows top-down, no padding
  LONG width = 0;              // of the surface
  LONG height = 0;
  POINT origin{};  // the client area's top left in the surface
  LONG clientWidth = 0;
  LONG clientHeight = 0;
};

// Nothing (with ERROR_INVALID_WINDOW_HANDLE) for a window that is not there;
// a canvas without pixels for a window whose top level has no surface.
std::optional<WindowCanvas> OpenWindowCanvas(HWND hwnd);

}  // namespace ui
