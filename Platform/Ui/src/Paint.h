// Update regions and device contexts. The lock is held for both.
#pragma once

#include "User.h"

namespace ui {

// Adds a rectangle (the whole client area for null) to the update region;
// the window's thread wakes to produce WM_PAINT.
void InvalidateLocked(User &user, Window *window, const RECT *rect, bool erase);

// The device contexts of a window that goes are released with it.
void ReleaseWindowDcs(HWND hwnd);

}  // namespace ui
