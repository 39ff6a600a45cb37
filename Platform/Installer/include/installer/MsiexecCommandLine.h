// The installer stand-in's command line, the part of msiexec's syntax the
// package uses: "/i <database>" or "/x <product code>", a user-interface
// level "/quiet", "/passive" or "/qn" (none: the database's own interface,
// which the stand-in answers with its defaults), and "/l<flags> <log file>".
// Options are compared without case, "-" may stand for "/". Anything else,
// a missing value or a second action is refused with a one-line reason.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace installer {

struct MsiexecCommand {
  enum class Action { Install, Uninstall } action = Action::Install;
  std::u16string target;   // the database path, or the product code
  std::u16string logFile;  // empty: no log
  bool quiet = false;      // no user interface at all ("/quiet", "/qn")
  bool passive = false;    // progress only ("/passive")
};

// arguments: the split command line without the program name.
std::optional<MsiexecCommand> ParseMsiexecCommandLine(const std::vector<std::u16string> &arguments,
                                                      std::string &reason);

}  // namespace installer
