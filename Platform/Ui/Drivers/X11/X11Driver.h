// The X11 display driver: one X window per shown top-level window, titled
// with the window text, at the window's screen position and size; the
// window's surface is put on it after each paint and GDI+ flush, and X
// pointer, button, wheel and key events become the USER core's input.
// An event thread owns the connection's input side; it also brings the X
// windows in line with the window table (gone, hidden) every 50 ms.
#pragma once

#include <windows.h>

namespace ui::x11 {

// Puts the surface of hwnd's top-level window on its X window, making,
// moving, titling and mapping the X window as the window now is. The first
// call opens the display named by the machine's configuration. No lock held.
void Show(HWND hwnd);

}  // namespace ui::x11
