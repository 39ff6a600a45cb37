// Crafted TrueType files for the font-file tests and the fuzz target's
// seeds: one font with a naming table, or a collection of such fonts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fonttest {

struct NameRecord {
  uint16_t platform;  // 1 (UTF-8 here) or 3 (UTF-16 big-endian)
  uint16_t language;
  uint16_t id;  // 1 family, 2 style
  std::u16string text;
};

// A font whose table directory lies at base in its file: a "head" table
// record first, then an upper-case "NAME" one.
std::string FontAt(uint32_t base, const std::vector<NameRecord> &names);
std::string Font(const std::vector<NameRecord> &names);
std::string Collection(const std::vector<std::vector<NameRecord>> &fonts);

}  // namespace fonttest
