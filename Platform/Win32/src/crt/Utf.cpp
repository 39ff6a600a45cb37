/*
 * Decodes and encodes single code points in UTF-8 and UTF-16, and chains them into whole-string
 * conversions. Each decoder reads one code point and advances the caller's pointer. Each encoder
 * writes into a small array and returns the number of units it wrote. Convert pairs them through
 * the Decode and Encode overloads in Utf.h. Malformed input decodes to kReplacement, and the
 * encoders turn surrogates and values past U+10FFFF into it too.
 */
#include "Utf.h"

namespace crt {

namespace {

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

bool IsContinuation(const char *p, const char *end) {
  return p < end && (static_cast<unsigned char>(*p) & 0xC0) == 0x80;
}

}  // namespace

char32_t DecodeUtf8(const char *&p, const char *end) {
  // A stray continuation byte (0x80–0xBF) or a lead byte of 0xF8 or more reaches the final else
  // and costs exactly one byte.
  const unsigned char lead = static_cast<unsigned char>(*p++);
  if (lead < 0x80) return lead;
  size_t extra;
  char32_t c;
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, c = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07, minimum = 0x10000;
  } else {
    return kReplacement;
  }
  for (size_t i = 0; i < extra; ++i) {
    // The byte that is not a continuation is left unread, so it is decoded as the start of the
    // next code point.
    if (!IsContinuation(p, end)) return kReplacement;
    c = (c << 6) | (static_cast<unsigned char>(*p++) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  if (c < minimum || c > 0x10FFFF || IsSurrogate(c)) return kReplacement;
  return c;
}

char32_t DecodeUtf16(const WCHAR *&p, const WCHAR *end) {
  const char32_t unit = *p++;
  if (!IsSurrogate(unit)) return unit;
  // A lone low surrogate, or a high surrogate without a low one after it, gives the replacement.
  // The following unit is not consumed.
  if (unit >= 0xDC00 || p == end || *p < 0xDC00 || *p > 0xDFFF) return kReplacement;
  const char32_t low = *p++;
  // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
}

size_t EncodeUtf8(char32_t c, char out[4]) {
  if (c > 0x10FFFF || IsSurrogate(c)) c = kReplacement;
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

size_t EncodeUtf16(char32_t c, WCHAR out[2]) {
  if (c > 0x10FFFF || IsSurrogate(c)) c = kReplacement;
  if (c < 0x10000) {
    out[0] = static_cast<WCHAR>(c);
    return 1;
  }
  c -= 0x10000;
  out[0] = static_cast<WCHAR>(0xD800 + (c >> 10));
  out[1] = static_cast<WCHAR>(0xDC00 + (c & 0x3FF));
  return 2;
}

namespace {

template <typename From, typename To>
std::basic_string<To> Convert(const From *s, size_t length) {
  std::basic_string<To> out;
  // The reservation is the input's unit count. UTF-8 output from UTF-16 can need up to three bytes
  // per unit, so the string may still grow.
  out.reserve(length);
  const From *end = s + length;
  // Four units hold the longest output of either encoder.
  To units[4];
  while (s < end) out.append(units, Encode<To>(Decode(s, end), units));
  return out;
}

}  // namespace

std::string Utf16ToUtf8(const WCHAR *s, size_t length) { return Convert<WCHAR, char>(s, length); }
std::u16string Utf8ToUtf16(const char *s, size_t length) { return Convert<char, WCHAR>(s, length); }

}  // namespace crt
