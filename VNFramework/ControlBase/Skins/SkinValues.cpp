/*
 * Turns attribute text into flags, 32-bit integers and floats by scanning characters directly with
 * the local helpers. Each reader stops at the first character that does not fit, so malformed text
 * gives a partial value or 0 rather than an error.
 */
#include "ControlBase/Skins/SkinValues.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace VN::SkinValues {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for any non-hexadecimal character, which ReadInteger uses as its stop signal; for
// example, 'B' gives 11.
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char *SkipBlanks(const char *p) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
  return p;
}

}  // namespace

bool ReadFlag(const char *text) { return std::strcmp(text, "True") == 0; }

// Digits accumulate in a long long capped at 2147483648, so multiplying by 10 can never overflow.
// A negative input negates exactly to the 32-bit minimum: "-99999999999" gives -2147483648, and
// "99999999999" clamps to 2147483647.
LONG ReadDecimal(const char *text) {
  const char *p = SkipBlanks(text);
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  long long value = 0;
  for (; IsDigit(*p); ++p) {
    value = value * 10 + (*p - '0');
    if (value > 2147483648LL) value = 2147483648LL;  // saturates from here on
  }
  if (negative) return static_cast<LONG>(-value);
  return static_cast<LONG>(value > 2147483647LL ? 2147483647LL : value);
}

LONG ReadInteger(const char *text) {
  // The hexadecimal form needs "0x" at the very start, with no blanks. "0X1F" goes to ReadDecimal
  // and yields 0, because it stops at 'X'.
  if (text[0] != '0' || text[1] != 'x') return ReadDecimal(text);
  LONG value = 0;
  // At most four digits are read, so the value stays within 0xFFFF. For example, "0x12345" gives
  // 0x1234 (4660).
  for (int i = 2; i < 6 && HexValue(text[i]) >= 0; ++i) value = value * 16 + HexValue(text[i]);
  return value;
}

float ReadNumber(const char *text) {
  const char *start = SkipBlanks(text);
  const char *p = start;
  if (*p == '-' || *p == '+') ++p;
  bool digits = false;
  for (; IsDigit(*p); ++p) digits = true;
  if (*p == '.') {
    ++p;
    for (; IsDigit(*p); ++p) digits = true;
  }
  if (!digits) return 0;
  // The exponent is only included when a digit follows it, so "1e" and "2e+" pass just "1" and "2"
  // to strtof.
  if (*p == 'e' || *p == 'E') {
    const char *exponent = p + 1;
    if (*exponent == '-' || *exponent == '+') ++exponent;
    if (IsDigit(*exponent)) {
      p = exponent;
      while (IsDigit(*p)) ++p;
    }
  }
  // Only the text matched above reaches strtod, so its other forms
  // (hexadecimal, "inf", "nan") never apply.
  return std::strtof(std::string(start, p).c_str(), nullptr);
}

}  // namespace VN::SkinValues
