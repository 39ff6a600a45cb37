// The control-tree dump of a running panel, made inside the panel's process
// (test code: only the tests' build of the program, PanelWithTreeDump,
// holds it). A test that takes a screenshot writes the dump beside it, so
// that a picture comes with what each control was told to show.
//
// The file is UTF-8 text, one record per line, fields separated by tabs:
// - "skin" <index> <name> <language as 0x%04X>: the factory's current skin
//   and the language of the string tables it loaded;
// - "window" <index> <client left> <client top> <client width> <client
//   height>: each root window, its client area in screen coordinates;
// - "control" <window> <path> <class> <visible> <enabled> <selected> <look>
//   <look name> <x> <y> <width> <height> <value> <text>: every control of
//   that window's tree, depth first in insertion order. The path is the
//   names from the top-level control down joined by "/"; the class is the
//   skin's; visible is IsVisible (marked visible with a size, ancestors
//   too), enabled IsEnabled with the ancestors; look is the first shown
//   look's index (-1 when none shows) and its skin name; the rectangle is
//   in root-window (client) coordinates; the text comes last with "\",
//   tab and line breaks escaped as "\\", "\t", "\n" and "\r".
// UI thread only.
#pragma once

#include <windows.h>

#include "Application/FrameworkApp.h"

namespace PanelTesting {

// Writes the dump of every root window of the application to `path` (a
// Windows path, replaced when it exists); false when it cannot be written.
bool WriteControlTreeDump(VN::LFrameworkApp &application, const WCHAR *path);

}  // namespace PanelTesting
