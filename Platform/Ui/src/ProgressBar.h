// The common controls' progress bar window class "msctls_progress32": its
// state lives behind the first window-extra slot, made at WM_NCCREATE and
// freed at WM_NCDESTROY; it paints itself with GDI (the filled part in the
// bar colour, the rest in the background colour).
#pragma once

#include <windows.h>

namespace ui {

inline constexpr int kProgressBarExtra = sizeof(LONG_PTR);

LRESULT CALLBACK ProgressBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace ui
