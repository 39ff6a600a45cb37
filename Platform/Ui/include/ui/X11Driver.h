// Test hook of the X11 display driver: a top-level window's X window and
// its pixels read back from the X server (what is on the display, content
// drawn there by other means included). Never called by a deliverable.
#pragma once

#include <ui/NullDriver.h>

#include <cstdint>

namespace ui::x11 {

// 0 for a window that has no X window (not a top-level window of this
// process, not shown yet, or the driver is not the x11 one).
WINBASEAPI unsigned long XWindowOf(HWND topLevel);
// False when the window has no X window.
WINBASEAPI bool ReadBack(HWND topLevel, ui::null::Pixels *out);

}  // namespace ui::x11
