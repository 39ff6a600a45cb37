// The printf engine with MSVC's rules, shared by the narrow and the wide
// entry points. In a format of unit type Char, %s and %c take text of that
// type and %S and %C the other one; h forces narrow, l and w force wide.
// Integer lengths follow the Windows widths: l is 32 bits, I32, I64, ll, and I,
// z, t (pointer size). %n is refused, as in MSVC's default configuration.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "FormatSink.h"

namespace crt {

// Returns false for a format the runtime refuses (unknown conversion, %n, a
// dangling %); the sink then holds what came before the fault.
template <typename Char>
bool FormatTo(FormatSink<Char> &sink, const Char *format, va_list args);

}  // namespace crt
