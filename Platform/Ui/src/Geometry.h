// Where windows are: frames, client areas, screen positions and hit
// testing. Every function here expects the window manager's lock held.
#pragma once

#include "User.h"

namespace ui {

// The non-client frame's width on each side for a style, at the machine's DPI.
RECT FrameInsets(DWORD style, DWORD exStyle);

RECT WindowScreenRect(User &user, const Window *window);
RECT ClientScreenRect(User &user, const Window *window);
// The client area in its own coordinates: (0, 0, width, height).
RECT ClientRect(const Window *window);

// Visible with every ancestor visible.
bool IsShown(User &user, const Window *window);
bool IsEnabledWindow(const Window *window);

// The deepest shown window under a screen point; disabled children yield
// their parent, as the window that gets the mouse.
Window *WindowAt(User &user, POINT screen);
int HitTest(User &user, const Window *window, POINT screen);

// Top-level z-order: topmost windows lead the list.
void RaiseTopLevel(User &user, HWND hwnd);
void LowerTopLevel(User &user, HWND hwnd);

bool Contains(const RECT &rect, POINT point);
RECT Intersect(const RECT &a, const RECT &b);
RECT Union(const RECT &a, const RECT &b);
bool IsEmpty(const RECT &rect);

}  // namespace ui
