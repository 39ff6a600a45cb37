// A message box shown as a window of this process's display, for the
// machine's "show" plan: a popup window of class "#32770" titled with the
// caption, centred on its owner (or the desktop), drawn with GDI+: a caption
// bar (kBoxCaptionHeight high) with the caption, the text below it line by
// line, and the box's buttons (kBoxButtonWidth x kBoxButtonHeight,
// kBoxButtonGap apart, in the set's order) at the bottom right, kBoxMargin
// from the window's edges. A click on a button, Enter (the first button) or
// Escape (Cancel, when the box has it) answers the box through the machine;
// the answer reaches the box's wait (MessageBox.cpp) as a test's does.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

namespace ui {

inline constexpr int kBoxCaptionHeight = 24;
inline constexpr int kBoxMargin = 12;
inline constexpr int kBoxButtonWidth = 75;
inline constexpr int kBoxButtonHeight = 23;
inline constexpr int kBoxButtonGap = 8;

// The box's window, shown and in the foreground; null when it could not be
// made (the box still waits for a test's answer).
HWND ShowBoxWindow(HWND owner, std::u16string_view caption, std::u16string_view text, UINT type, uint32_t id);

// Tells the machine how box `id` ended: button 0 when its bound passed,
// else the button a click chose. Returns the box's answer (a test's that
// came first wins; the set's first button when the machine cannot say).
int EndBox(uint32_t id, UINT type, int button);

}  // namespace ui
