// Keyboard and mouse input: key state, the US keyboard layout, focus,
// capture and activation, and the conversion of injected device events
// into the input messages of the thread that owns the target window.
#pragma once

#include "User.h"

namespace ui {

// A key changes state; the side-less key (VK_SHIFT for VK_LSHIFT) follows
// its two sides, and a press toggles bit 0.
void ApplyKey(std::array<BYTE, 256> &keys, BYTE vk, bool down);

// The character a US keyboard gives for a key-down message, 0 for none.
WCHAR CharacterOf(const MSG &msg, const std::array<BYTE, 256> &keys);

// A retrieved press on a window whose top-level window is inactive
// activates it first. The lock must not be held.
void ActivateByClick(HWND hwnd);

// Activation as SetActiveWindow does it, with WM_NCACTIVATE and WM_ACTIVATE
// to the old and the new window. The lock must not be held.
HWND Activate(HWND hwnd, WORD how);

// After a window is hidden or goes: the next shown top-level window takes
// the activation. The lock must not be held.
void ActivateNext(HWND leaving);

// Device events, as the display driver delivers them; time is the event's
// stamp, on which double clicks are decided.
void InjectMouseMove(POINT screen, DWORD time);
void InjectMouseButton(BYTE button, bool down, POINT screen, DWORD time);
void InjectMouseWheel(POINT screen, int delta, bool horizontal, DWORD time);
void InjectKey(BYTE vk, bool down, DWORD time);
void InjectCharacter(WCHAR character, DWORD time);

// A mouse move or button taken from a queue is addressed as the capture and
// the windows are now, as Windows decides at retrieval: a move that made
// the program release its capture sends the press after it to the frame
// under the point. The window it now goes to (it may be another thread's),
// or null when no window is under the point any more. The lock is held.
Window *RetargetPointer(User &user, InputMessage &input);

}  // namespace ui

namespace ui {

// VK_SHIFT becomes VK_LSHIFT (and so for Ctrl and Alt); other keys stay.
BYTE SidedKey(BYTE vk);
// VK_LSHIFT and VK_RSHIFT become VK_SHIFT (and so for Ctrl and Alt).
BYTE GenericKey(BYTE vk);
// The scan code and extended-key bits of a key message's lParam.
LPARAM KeyScanBits(BYTE vk);

}  // namespace ui
