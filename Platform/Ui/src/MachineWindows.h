// This process's side of the machine's window registry: its top-level
// windows are entered there and kept up to date, windows of other processes
// are found and asked about there, and what acts on another process's
// window goes to that process through the daemon. Without a machine every
// call here does nothing and finds nothing, and the USER core stays within
// the process. None of these may be called with the USER lock held.
#pragma once

#include "User.h"

#include <cstdint>
#include <optional>

#include <machine/WindowMessages.h>

namespace ui {

// Enters or updates a top-level window of this process (nothing for a
// child); changes are kWindowRaised and kWindowActivated.
void Publish(HWND hwnd, uint32_t changes = 0);
void Unpublish(HWND hwnd);
// Hands the window's surface to the daemon for screenshots when it has not
// got this one yet (SurfaceSharing.cpp); Publish calls it.
void ShareSurface(HWND hwnd);

// A window handle of another process of the machine (by its number; it
// need not exist).
bool IsForeign(HWND hwnd);
// The registry's entry of a window of any process; nullopt (with
// ERROR_INVALID_WINDOW_HANDLE) when it is not there.
std::optional<machine::WindowEntry> MachineWindow(HWND hwnd);
// FindWindowW over the machine; null names do not filter.
HWND FindMachineWindow(const WCHAR *className, const WCHAR *title);
HWND MachineWindowAt(POINT screen);
HWND MachineForeground();

// Runs an action on another process's window on that window's thread and
// waits for it; false when the window or its process went first (last
// error set), true with the window procedure's (or the call's) result.
bool CallForeign(HWND hwnd, machine::WindowAction action, UINT message, WPARAM wParam, const COPYDATASTRUCT *copy,
                 UINT value, LRESULT *result);

}  // namespace ui
