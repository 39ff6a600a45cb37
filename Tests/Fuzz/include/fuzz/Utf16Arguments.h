// The input of a command-line fuzz target: UTF-16LE units, a zero unit
// between two arguments. An odd last byte is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

inline std::vector<std::u16string> Utf16Arguments(const uint8_t *data, size_t size) {
  std::vector<std::u16string> arguments(1);
  for (size_t i = 0; i + 1 < size; i += 2) {
    const char16_t unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
    if (unit == 0)
      arguments.emplace_back();
    else
      arguments.back().push_back(unit);
  }
  return arguments;
}

}  // namespace fuzz
