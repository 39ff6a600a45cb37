// The non-client area as DefWindowProcW paints it: borders, the caption
// band with the window's text and the system buttons the style asks for,
// in the active or the inactive look.
#pragma once

#include "User.h"

#include <vector>

namespace ui {

// Paints hwnd's frame into its top-level window's surface and shows the
// surface. Nothing for a hidden window or one without a frame. No lock held.
void PaintFrame(HWND hwnd);

// The shown windows of a queue whose frame waits to be painted, taken off
// that list: the queue's thread sends each WM_NCPAINT. The lock is held.
std::vector<HWND> TakeFramesToPaint(User &user, const Queue &queue);

}  // namespace ui
