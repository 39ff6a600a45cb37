// The process's debugger output capture, for the platform's own records.
#pragma once

#include <string_view>

namespace platform {

void AppendDebugOutput(std::string_view utf8);

}  // namespace platform
