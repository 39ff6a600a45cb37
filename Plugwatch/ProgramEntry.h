// The service program's entry: creates the service object, then runs the
// command line's switches ("/install", "/uninstall"; "-" serves for "/")
// or, without any, the service under the service control manager.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "Service.h"

namespace Plugwatch {

// Exit codes: 8 when `create` throws (after the message box "Failed to
// create Plugwatch singleton!"), 6 when it gives no object; with switches
// the result of the last one (160 for a token that is no switch); without,
// the Win32 exit code of the service's status after Run. The command line
// is split at blanks, and empty tokens (two blanks, a trailing blank) are
// skipped; each token is trimmed of " \t\r\n" and compared case-sensitively.
int PlugwatchMain(std::u16string_view commandLine, const std::function<std::unique_ptr<Service>()> &create);

}  // namespace Plugwatch
