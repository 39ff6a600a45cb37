// UTF-16 <-> UTF-8 conversion for names, command lines and log lines.
#pragma once

#include <string>
#include <string_view>

namespace machine {

std::string ToUtf8(std::u16string_view text);
std::u16string ToUtf16(std::string_view text);

}  // namespace machine
