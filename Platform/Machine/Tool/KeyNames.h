// The keys emhost's "key" command names: a chord such as "tab", "down",
// "shift+tab" or "alt+f4" is its virtual keys, the held modifiers first and
// the key last. Names are without case: letters and digits, f1..f24, the
// named keys of KeyNames.cpp's table, or a virtual key as 0x01..0xFE.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace machine::tool {

// Nullopt for an empty chord, an unknown name, or more than four keys.
std::optional<std::vector<uint8_t>> ParseKeyChord(std::string_view chord);

}  // namespace machine::tool
