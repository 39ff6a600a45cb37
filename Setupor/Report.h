// The bootstrapper's messages: printed to standard output (which a parent
// may capture) and written to the debugger output as well, where the
// machine's debug log keeps them per process for a test or a user to read.
#pragma once

#include <windows.h>

namespace Setupor {

// `format` holds one %d or %08X for the code.
void Report(const char *format, DWORD code);

}  // namespace Setupor
