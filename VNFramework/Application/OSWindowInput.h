// How the main window turns keyboard and wheel messages into the framework's
// input: the modifier word built from the key state, the key code of a key
// or character message, and the wheel's notches. Pure, so that every case
// of the table can be checked without a keyboard.
#pragma once

#include <windows.h>

#include "ControlBase/Input/KeyCode.h"

namespace VN {

// Whether a virtual key is down (GetKeyState's bit 15 on Windows).
using KeyDownQuery = bool (*)(int virtualKey);

// Shift 8 (left 0x10, right 0x20), Ctrl 1 (left 2, right 4), Windows keys
// 0x200 with 0x400 / 0x800, and Alt 0x40 (left 0x80, right 0x100) only when
// the key flags carry the context code (KF_ALTDOWN).
DWORD KeyMessageModifiers(UINT keyFlags, KeyDownQuery isDown);

// The code of WM_KEYDOWN / WM_KEYUP (system false) or WM_SYSKEYDOWN /
// WM_SYSKEYUP (system true); false when the message passes nothing: a
// virtual key 0 without both Ctrl and Alt outside the system messages.
// With virtual key 0 the code carries the modifier bits only.
bool TranslateKeyMessage(UINT virtualKey, UINT keyFlags, bool down, bool system, KeyDownQuery isDown, KeyCode &code);

// The code of WM_CHAR; false while a Windows key is down.
bool TranslateCharMessage(UINT character, UINT keyFlags, KeyDownQuery isDown, KeyCode &code);

// Adds a wheel delta to the axis's remainder; true with the direction (axis
// 0: 1 forward, 0 back; axis 1: 3 and 2) when it completed at least one
// notch of 120, which are then taken off.
bool AddWheelDelta(int axis, short delta, int &remainder, LONG &direction);

}  // namespace VN
