// The cursor for one of the framework's cursor names: the program's own two
// drag cursors, none for the names the panel has no cursor for, a system
// cursor for the rest, the arrow for an unknown name.
#pragma once

#include <windows.h>

namespace PanelShell {

// Resource ids of the program's cursors.
inline constexpr WORD kDropMoveCursorId = 102;
inline constexpr WORD kDropCopyCursorId = 103;

// Null for the names without a cursor (and when a resource is missing).
HCURSOR LoadPanelCursor(HINSTANCE program, const WCHAR *name);

}  // namespace PanelShell
