// The seam between the window manager and the display driver the machine's
// configuration chooses. The Null driver keeps each top-level window's
// pixels in its surface only; a driver with a display shows them there.
#pragma once

#include <windows.h>

namespace ui {

// Puts the surface of hwnd's top-level window on the display: after a paint
// (EndPaint) and after GDI+ drawing on a window is flushed. No lock held.
void ShowWindowSurface(HWND hwnd);

}  // namespace ui
