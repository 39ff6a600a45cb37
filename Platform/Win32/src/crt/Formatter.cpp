/*
 * Interprets a printf-style format for narrow or wide output, reading arguments from its own copy
 * of the va_list and sending each output unit to a FormatSink. Run copies plain text and %% as
 * they are. At any other % it has Parse fill a Conversion with flags, width, precision, length and
 * type, and Convert dispatches on the type to the integer, pointer, character, string or
 * floating-point writer. A conversion that Parse or Convert refuses makes Run return false at
 * once, leaving in the sink what was already written. Text whose unit width differs from the
 * output's goes through Decode and Encode.
 */
#include "Formatter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include <winnt.h>

#include "Utf.h"

namespace crt {

namespace {

// kLong and kLong32 both read 32 bits, since IntegerBits sends every length it does not list to
// 32; kWide and kLongDouble fail any integer conversion.
enum class Length { kDefault, kChar, kShort, kLong, kLong32, kLong64, kPointer, kWide, kLongDouble };

// One conversion of a format string: %[flags][width][.precision][length]type.
struct Conversion {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alt = false;
  bool zero = false;
  int64_t width = 0;
  // A value of -1 means no precision was given; width and precision never exceed kMaxField.
  int64_t precision = -1;
  Length length = Length::kDefault;
  char type = 0;  // d, u, x, s, ...
};

// Widths and precisions beyond this are treated as this; the result would not
// fit in the int that the entry points return anyway.
constexpr int64_t kMaxField = std::numeric_limits<int>::max();

// Printed for a null %s argument, subject to width and precision, so %.3s of null gives "(nu".
constexpr char kNull[] = "(null)";

// Longer spellings first, so that "hh" is not read as "h".
constexpr struct {
  const char *text;
  Length length;
} kLengthModifiers[] = {
    {"hh", Length::kChar},   {"h", Length::kShort},   {"ll", Length::kLong64},  {"I64", Length::kLong64},
    {"j", Length::kLong64},  {"l", Length::kLong},    {"I32", Length::kLong32}, {"I", Length::kPointer},
    {"z", Length::kPointer}, {"t", Length::kPointer}, {"w", Length::kWide},     {"L", Length::kLongDouble},
};

// kChar is 8, kShort 16, kLong64 64 and kPointer the pointer width; every other length, kDefault
// included, is 32.
unsigned IntegerBits(Length length) {
  switch (length) {
    case Length::kChar:
      return 8;
    case Length::kShort:
      return 16;
    case Length::kLong64:
      return 64;
    case Length::kPointer:
      return sizeof(void *) * 8;
    default:
      return 32;
  }
}

bool IsIntegerLength(Length length) { return length != Length::kWide && length != Length::kLongDouble; }

template <typename Char>
size_t BoundedLength(const Char *s, size_t limit) {
  // Stops at the terminator or after limit units, whichever comes first, and never reads the unit
  // at limit.
  size_t n = 0;
  while (n < limit && s[n]) ++n;
  return n;
}

template <typename Char>
class Formatter {
 public:
  // Arguments are read from a va_copy of the caller's list, which the destructor ends.
  Formatter(FormatSink<Char> &sink, va_list args) : sink_(sink) { va_copy(args_, args); }
  ~Formatter() { va_end(args_); }
  Formatter(const Formatter &) = delete;
  Formatter &operator=(const Formatter &) = delete;

  bool Run(const Char *p) {
    while (*p) {
      if (*p != '%') {
        sink_.Put(*p++);
        continue;
      }
      // A % as the last unit reaches Parse with the terminator as its type, which fails the whole
      // format.
      ++p;
      if (*p == '%') {
        sink_.Put(*p++);
        continue;
      }
      Conversion conversion;
      if (!Parse(p, conversion) || !Convert(conversion)) return false;
    }
    return true;
  }

 private:
  int64_t ReadCount(const Char *&p) {
    int64_t n = 0;
    // Saturates on each digit: "99999999999" gives 2147483647 instead of overflowing, and no
    // digits give 0.
    for (; *p >= '0' && *p <= '9'; ++p) n = std::min(n * 10 + (*p - '0'), kMaxField);
    return n;
  }

  static bool Skip(const Char *&p, const char *text) {
    const size_t n = std::strlen(text);
    for (size_t i = 0; i < n; ++i) {
      // The terminator of p never equals a unit of text, so a short p fails the match without
      // being read past its end; p moves only on a full match.
      if (p[i] != static_cast<unsigned char>(text[i])) return false;
    }
    p += n;
    return true;
  }

  bool Parse(const Char *&p, Conversion &conversion) {
    // Flags may come in any order and may repeat.
    for (;; ++p) {
      if (*p == '-')
        conversion.left = true;
      else if (*p == '+')
        conversion.plus = true;
      else if (*p == ' ')
        conversion.space = true;
      else if (*p == '#')
        conversion.alt = true;
      else if (*p == '0')
        conversion.zero = true;
      else
        break;
    }
    if (*p == '*') {
      ++p;
      const int width = va_arg(args_, int);
      if (width < 0) conversion.left = true;
      // A negative * width sets left alignment and keeps the magnitude, so -5 gives width 5;
      // INT_MIN is widened before abs, becomes 2147483648 and is clamped to 2147483647.
      conversion.width = std::min(std::abs(static_cast<int64_t>(width)), kMaxField);
    } else {
      conversion.width = ReadCount(p);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        const int precision = va_arg(args_, int);
        // A negative * precision counts as no precision at all.
        conversion.precision = precision < 0 ? -1 : precision;
      } else {
        conversion.precision = ReadCount(p);
      }
    }
    // The first match wins, so "I64" and "I32" are tried before "I", and "ll" before "l".
    for (const auto &modifier : kLengthModifiers) {
      if (Skip(p, modifier.text)) {
        conversion.length = modifier.length;
        break;
      }
    }
    const auto unit = static_cast<std::make_unsigned_t<Char>>(*p);
    // A missing type or one outside ASCII fails; the unit is narrowed to char for the switch in
    // Convert.
    if (unit == 0 || unit >= 0x80) return false;
    conversion.type = static_cast<char>(unit);
    ++p;
    return true;
  }

  bool Convert(const Conversion &conversion) {
    switch (conversion.type) {
      case 'd':
      case 'i':
        return IsIntegerLength(conversion.length) && Signed(conversion);
      case 'u':
        return IsIntegerLength(conversion.length) && Unsigned(conversion, 10, false);
      case 'o':
        return IsIntegerLength(conversion.length) && Unsigned(conversion, 8, false);
      case 'x':
        return IsIntegerLength(conversion.length) && Unsigned(conversion, 16, false);
      case 'X':
        return IsIntegerLength(conversion.length) && Unsigned(conversion, 16, true);
      case 'p':
        return Pointer(conversion);
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        // Only no length or l is accepted for floating types, so %lf prints a double and %Lf
        // fails.
        return (conversion.length == Length::kDefault || conversion.length == Length::kLong) && Float(conversion);
      case 'c':
      case 'C':
        return Character(conversion);
      case 's':
      case 'S':
        return String(conversion);
      default:
        // %n among them: writing through an argument is refused outright.
        return false;
    }
  }

  // Whether the text argument of %s/%c (lower case) or %S/%C is wide.
  static bool WideArgument(const Conversion &conversion) {
    // In a narrow format %s reads char* and %S reads WCHAR*, and in a wide format the reverse; h
    // forces narrow, while l or w forces wide.
    if (conversion.length == Length::kShort) return false;
    if (conversion.length == Length::kLong || conversion.length == Length::kWide) return true;
    const bool sameAsFormat = conversion.type == 's' || conversion.type == 'c';
    return sameAsFormat == (sizeof(Char) == sizeof(WCHAR));
  }

  uint64_t ReadBits(unsigned bits) {
    // Types under 64 bits are promoted to int when passed, so they are read as int and masked to
    // their width afterwards.
    return bits == 64 ? static_cast<uint64_t>(va_arg(args_, long long))
                      : static_cast<uint64_t>(static_cast<unsigned>(va_arg(args_, int)));
  }

  bool Signed(const Conversion &conversion) {
    const unsigned bits = IntegerBits(conversion.length);
    uint64_t raw = ReadBits(bits);
    if (bits < 64) {
      // Sign-extends from the conversion's width: %hhd of 200 keeps 0xC8, whose bit 7 is set, and
      // becomes -56.
      const uint64_t sign = uint64_t{1} << (bits - 1);
      raw &= (sign << 1) - 1;
      if (raw & sign) raw |= ~((sign << 1) - 1);
    }
    const bool negative = static_cast<int64_t>(raw) < 0;
    const char sign = negative ? '-' : (conversion.plus ? '+' : (conversion.space ? ' ' : 0));
    // The magnitude comes from two's complement in unsigned arithmetic, so INT64_MIN prints as
    // 9223372036854775808 without overflow.
    Integer(conversion, negative ? ~raw + 1 : raw, 10, false, sign);
    return true;
  }

  bool Unsigned(const Conversion &conversion, unsigned base, bool upper) {
    const unsigned bits = IntegerBits(conversion.length);
    uint64_t value = ReadBits(bits);
    // %hu of -1 masks to 65535.
    if (bits < 64) value &= (uint64_t{1} << bits) - 1;
    Integer(conversion, value, base, upper, 0);
    return true;
  }

  // MSVC prints a pointer as all its hexadecimal digits, upper case, no prefix.
  bool Pointer(const Conversion &conversion) {
    Conversion digits = conversion;
    digits.alt = false;
    // The precision is forced to two digits per byte and alt is cleared, so on a 64-bit build
    // 0x1234 prints as 0000000000001234; width and the - flag still apply.
    digits.precision = sizeof(void *) * 2;
    Integer(digits, reinterpret_cast<uintptr_t>(va_arg(args_, void *)), 16, true, 0);
    return true;
  }

  void Integer(const Conversion &conversion, uint64_t value, unsigned base, bool upper, char sign) {
    const char *figures = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[64];
    int64_t count = 0;
    if (value != 0 || conversion.precision != 0) {
      // Digits are stored least significant first and printed in reverse; a value of 0 with
      // precision 0 yields no digits at all.
      for (uint64_t v = value; count == 0 || v != 0; v /= base) digits[count++] = figures[v % base];
    }
    int64_t zeros = conversion.precision > count ? conversion.precision - count : 0;
    // %#o adds one leading zero only when none is there already: 8 gives 010, and %#.0o of 0 gives
    // 0.
    if (conversion.alt && base == 8 && zeros == 0 && (count == 0 || digits[count - 1] != '0')) zeros = 1;
    char prefix[2];
    int64_t prefixLength = 0;
    if (sign) prefix[prefixLength++] = sign;
    if (conversion.alt && base == 16 && value != 0) {
      prefix[prefixLength++] = '0';
      prefix[prefixLength++] = upper ? 'X' : 'x';
    }
    const int64_t body = prefixLength + zeros + count;
    // Zero padding applies only without - and without a precision: %05d of -42 gives the sign, two
    // zeros, then 42, that is -0042.
    if (conversion.zero && !conversion.left && conversion.precision < 0 && conversion.width > body) zeros += conversion.width - body;
    const int64_t pad = std::max<int64_t>(conversion.width - (prefixLength + zeros + count), 0);
    if (!conversion.left) sink_.Repeat(' ', pad);
    for (int64_t i = 0; i < prefixLength; ++i) sink_.Put(prefix[i]);
    sink_.Repeat('0', zeros);
    while (count > 0) sink_.Put(digits[--count]);
    if (conversion.left) sink_.Repeat(' ', pad);
  }

  bool Character(const Conversion &conversion) {
    const int value = va_arg(args_, int);
    Conversion whole = conversion;
    // The precision is dropped so %.0c still prints its character.
    whole.precision = -1;
    if (WideArgument(conversion)) {
      const WCHAR c = static_cast<WCHAR>(value);
      Text(whole, &c, 1);
    } else {
      const char c = static_cast<char>(value);
      Text(whole, &c, 1);
    }
    return true;
  }

  bool String(const Conversion &conversion) {
    // With a precision the argument need not be terminated: read no further
    // than the longest source that can yield that many output units.
    const size_t limit = conversion.precision < 0 ? SIZE_MAX : static_cast<size_t>(conversion.precision) * 4;
    if (WideArgument(conversion)) {
      const WCHAR *s = va_arg(args_, const WCHAR *);
      if (s) {
        Text(conversion, s, BoundedLength(s, limit));
        return true;
      }
    } else {
      const char *s = va_arg(args_, const char *);
      if (s) {
        Text(conversion, s, BoundedLength(s, limit));
        return true;
      }
    }
    Text(conversion, kNull, sizeof(kNull) - 1);
    return true;
  }

  // Text of either unit type, converted to the output's; the precision counts
  // output units and never splits a character that needs several.
  template <typename Source>
  void Text(const Conversion &conversion, const Source *s, size_t length) {
    // Precision counts output units. When the source unit type differs, a character is kept only
    // if all its encoded units fit, so under precision 1 a character that needs two units is
    // dropped.
    const uint64_t limit = conversion.precision < 0 ? UINT64_MAX : static_cast<uint64_t>(conversion.precision);
    const Source *end = s + length;
    const Source *stop = s;
    uint64_t units = 0;
    if constexpr (std::is_same_v<Source, Char>) {
      units = std::min<uint64_t>(length, limit);
      stop = s + units;
    } else {
      Char encoded[4];
      // This first pass only measures, so the width's padding is known before anything is written.
      while (stop < end) {
        const Source *next = stop;
        const size_t n = Encode<Char>(Decode(next, end), encoded);
        if (units + n > limit) break;
        units += n;
        stop = next;
      }
    }
    // Width is compared with output units, not source units.
    const uint64_t pad = conversion.width > static_cast<int64_t>(units) ? conversion.width - units : 0;
    if (!conversion.left) sink_.Repeat(' ', pad);
    if constexpr (std::is_same_v<Source, Char>) {
      for (const Source *p = s; p < stop; ++p) sink_.Put(*p);
    } else {
      Char encoded[4];
      for (const Source *p = s; p < stop;) {
        const size_t n = Encode<Char>(Decode(p, stop), encoded);
        for (size_t i = 0; i < n; ++i) sink_.Put(encoded[i]);
      }
    }
    if (conversion.left) sink_.Repeat(' ', pad);
  }

  bool Float(const Conversion &conversion) {
    const double value = va_arg(args_, double);
    const bool upper = conversion.type >= 'A' && conversion.type <= 'Z';
    if (!std::isfinite(value)) {
      NonFinite(conversion, value, upper);
      return true;
    }
    // The digits come from the C library, whose output for finite values
    // matches MSVC's; width and zero padding are applied here.
    std::string format = "%";
    if (conversion.plus) format += '+';
    if (conversion.space) format += ' ';
    if (conversion.alt) format += '#';
    format += ".*";
    format += conversion.type;
    // MSVC prints %a with all thirteen fraction digits unless told otherwise.
    const bool hex = conversion.type == 'a' || conversion.type == 'A';
    const int precision = conversion.precision >= 0 ? static_cast<int>(conversion.precision) : (hex ? 13 : 6);
    // snprintf is called twice, first with no buffer to learn the length; a negative result fails
    // the format.
    const int size = std::snprintf(nullptr, 0, format.c_str(), precision, value);
    if (size < 0) return false;
    std::string body(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(body.data(), body.size(), format.c_str(), precision, value);
    body.resize(static_cast<size_t>(size));
    // Zero padding goes after the sign and, for %a, after the 0x, so %010.2f of -1.5 gives
    // -000001.50.
    size_t prefix = body[0] == '-' || body[0] == '+' || body[0] == ' ' ? 1 : 0;
    if (hex) prefix += 2;
    Padded(conversion, body, prefix, conversion.zero);
    return true;
  }

  void NonFinite(const Conversion &conversion, double value, bool upper) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    const uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    // Bit 51 is the quiet bit: when it is clear the value prints as a signalling NaN, and a
    // negative NaN with only that bit set prints as -nan(ind).
    const uint64_t quiet = uint64_t{1} << 51;
    const bool negative = std::signbit(value);
    std::string body = negative ? "-" : (conversion.plus ? "+" : (conversion.space ? " " : ""));
    if (std::isinf(value))
      body += "inf";
    else if (!(mantissa & quiet))
      body += "nan(snan)";
    else if (negative && mantissa == quiet)
      body += "nan(ind)";  // the default NaN that invalid operations produce
    else
      body += "nan";
    if (upper) {
      for (char &c : body) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // The zero flag is not passed on, so infinities and NaNs pad only with spaces.
    Padded(conversion, body, 0, false);
  }

  // ASCII text padded to the width; zero padding goes after the first
  // `prefix` characters (sign and radix prefix).
  void Padded(const Conversion &conversion, const std::string &body, size_t prefix, bool zero) {
    const int64_t size = static_cast<int64_t>(body.size());
    const int64_t pad = conversion.width > size ? conversion.width - size : 0;
    // The - flag overrides zero padding.
    const bool zeros = zero && !conversion.left;
    if (!conversion.left && !zeros) sink_.Repeat(' ', pad);
    for (size_t i = 0; i < prefix; ++i) sink_.Put(body[i]);
    if (zeros) sink_.Repeat('0', pad);
    for (size_t i = prefix; i < body.size(); ++i) sink_.Put(body[i]);
    if (conversion.left) sink_.Repeat(' ', pad);
  }

  // The sink is borrowed and must outlive the Formatter.
  FormatSink<Char> &sink_;
  va_list args_;
};

}  // namespace

template <typename Char>
bool FormatTo(FormatSink<Char> &sink, const Char *format, va_list args) {
  // Each call builds a fresh Formatter, so no argument state carries over between calls.
  return Formatter<Char>(sink, args).Run(format);
}

template bool FormatTo<char>(FormatSink<char> &, const char *, va_list);
template bool FormatTo<WCHAR>(FormatSink<WCHAR> &, const WCHAR *, va_list);

}  // namespace crt
