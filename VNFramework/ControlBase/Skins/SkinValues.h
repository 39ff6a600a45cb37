// The value syntax of skin and string-table attributes, on the UTF-8 text
// Expat hands over.
//
// - Flag: true exactly for "True".
// - Integer: "0x" (lower-case x) and up to four hexadecimal characters, read
//   until the first other character (none gives 0); otherwise a decimal.
// - Decimal: leading blanks, a sign and digits, read until the first other
//   character (no digits give 0); beyond the 32-bit range it saturates.
// - Number: leading blanks, then sign, digits, point, fraction and exponent
//   as far as they form a decimal floating-point number (nothing gives 0),
//   as a 32-bit float.
#pragma once

#include <windows.h>

namespace VN::SkinValues {

bool ReadFlag(const char *text);
LONG ReadInteger(const char *text);
LONG ReadDecimal(const char *text);
float ReadNumber(const char *text);

}  // namespace VN::SkinValues
