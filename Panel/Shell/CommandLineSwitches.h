// The panel's command-line switches. Two readers with different rules: the
// application's switches ("renderer_gdi") are the lower-cased line's words
// after "-" or "/", each ending at the next "-", "/" or space; the debug
// switch is found in the upper-cased line as "-DEBUG_CONSOLE", optionally
// followed by ":" port [":" host].
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace PanelShell {

std::string ToUtf8(const WCHAR *text);

// The switches of a line, in order, without their "-" or "/", lower-cased.
std::vector<std::string> SplitSwitches(const std::string &commandLineUtf8);
bool HasSwitch(const std::string &commandLineUtf8, const char *name);

struct DebugConsoleSwitch {
  bool openConsole = false;
  // The UDP log's target; an empty host keeps the default (this computer).
  bool setTarget = false;
  LONG port = 0;
  std::string host;
};

// A port text shorter than two characters leaves the switch without effect.
DebugConsoleSwitch ParseDebugConsoleSwitch(const std::string &commandLineUtf8);
void ApplyDebugConsoleSwitch(const DebugConsoleSwitch &request);

}  // namespace PanelShell
