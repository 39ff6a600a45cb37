// One panel at a time. The first start holds a named mutex for its whole
// life; a later start finds the first one's main window by its class, brings
// it forward and hands it its command line, then ends. A later start that
// finds the mutex but no window yet runs as a panel of its own.
#pragma once

#include <windows.h>

#include <string>

namespace PanelShell {

// Creates (initially owned, released at once) and keeps the mutex; false
// when it existed already. The handle stays open until the process ends.
bool ClaimFirstInstance();

// Looks for the running panel's main window: when there is one, brings it
// to the top (restored when minimised, its last active popup as well) and
// sends it the UTF-8 command line (when not empty) with WM_COPYDATA; true.
// False when no window was found.
bool HandOverToRunningPanel(const std::string &commandLineUtf8);

}  // namespace PanelShell
