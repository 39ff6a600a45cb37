// How a Windows program's C runtime reads its command line: the arguments
// wmain receives and the command tail wWinMain receives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <win32/export.h>

namespace platform {

// The C runtime's rules: the program name ends at white space outside
// quotes and takes backslashes literally; later arguments are separated by
// spaces and tabs, 2n backslashes before a quote give n backslashes and the
// quote opens or closes quoting, 2n+1 give n and a literal quote, and two
// quotes inside quoting give one literal quote.
WINBASEAPI std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

// What follows the program name and the white space after it.
WINBASEAPI std::u16string_view CommandTail(std::u16string_view commandLine);

}  // namespace platform
