// Splits a fuzz input whose first lines are parameters (a path, a key, a
// value) from the file after them.
#pragma once

#include <string_view>

namespace fuzz {

// The text up to the first line break (all of it without one); the text
// after the break stays in `text`.
inline std::string_view TakeLine(std::string_view &text) {
  const size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  return line;
}

}  // namespace fuzz
