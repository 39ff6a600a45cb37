// Platform-only test hook: what this process wrote to the debugger output.
#pragma once

#include <string>

#include <win32/export.h>

namespace platform {

// The captured text as UTF-8, oldest first; the capture is emptied. Only the
// most recent megabyte is kept, so a chatty process cannot grow it without end.
WINBASEAPI std::string TakeDebugOutput();

}  // namespace platform
