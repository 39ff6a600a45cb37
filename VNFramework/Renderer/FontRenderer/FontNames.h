// The family and style names of the fonts in a TrueType file or collection,
// read from the bytes of the whole file (all integers big-endian): the
// collection header's font offsets ('ttcf'; any other tag is one font at
// offset 0), each font's table directory up to its first 'name' table (or a
// table with an empty tag), and that table's name records of platform 1
// language 0 (taken as UTF-8) or platform 3 language 1033 (UTF-16
// big-endian), ids 1 (family) and 2 (style, lower-cased). Empty names are
// skipped; within one font the first family and the first style held are
// paired, and a pair is given whenever both are held, then both forgotten.
//
// Contract: a file whose counts or offsets point outside it (a truncated or
// crafted file) gives nothing at all, never bytes it does not have.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "Utilities/Storage/StringT.h"

namespace VN {

struct FontName {
  StringT<WCHAR, char> family;
  StringT<WCHAR, char> style;  // lower-cased
};

// The names in file order; nullopt for a file that lies about its sizes.
std::optional<std::vector<FontName>> ReadFontNames(const BYTE *data, size_t size);

}  // namespace VN
