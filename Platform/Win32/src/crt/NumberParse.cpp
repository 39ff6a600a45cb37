// Number reading of the C runtime: leading white space, an optional sign, then
// as many figures as follow; anything after them is ignored. Integers that do
// not fit saturate and set ERANGE, as MSVC's atoi family does.
#include <corecrt_wstdlib.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include <locale.h>

namespace {

template <typename Char>
bool IsSpace(Char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

template <typename Char, typename Int>
Int ParseInteger(const Char *s) {
  if (!s) {
    errno = EINVAL;
    return 0;
  }
  while (IsSpace(*s)) ++s;
  const bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  // Accumulate the magnitude in the negative range, which is one larger.
  constexpr Int kMin = std::numeric_limits<Int>::min();
  Int value = 0;
  bool overflow = false;
  for (; *s >= '0' && *s <= '9'; ++s) {
    const Int digit = static_cast<Int>(*s - '0');
    if (value < (kMin + digit) / 10) {
      overflow = true;
      value = kMin;
    } else {
      value = value * 10 - digit;
    }
  }
  if (!negative && value == kMin) overflow = true;
  if (overflow) {
    errno = ERANGE;
    return negative ? kMin : std::numeric_limits<Int>::max();
  }
  return negative ? value : static_cast<Int>(-value);
}

locale_t ClassicLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return locale;
}

}  // namespace

int _wtoi(const WCHAR *s) { return ParseInteger<WCHAR, int>(s); }
LONG _wtol(const WCHAR *s) { return ParseInteger<WCHAR, LONG>(s); }
LONGLONG _wtoi64(const WCHAR *s) { return ParseInteger<WCHAR, LONGLONG>(s); }
LONGLONG _atoi64(const char *s) { return ParseInteger<char, LONGLONG>(s); }

double _wtof(const WCHAR *s) {
  if (!s) {
    errno = EINVAL;
    return 0;
  }
  // A number is plain ASCII, so the text up to the first other unit holds it.
  std::string ascii;
  for (; *s > 0 && *s < 0x80; ++s) ascii.push_back(static_cast<char>(*s));
  return strtod_l(ascii.c_str(), nullptr, ClassicLocale());
}
