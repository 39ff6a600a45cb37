/*
 * Converts text between UTF-16 and UTF-8 one code point at a time. Both converters advance the
 * caller's source and target cursors in place, stop at the first sequence they cannot finish and
 * report why, leaving the source cursor on that sequence so a caller can retry with more room or
 * more input. strictConversion refuses unpaired surrogates, which the UTF-16 converter otherwise
 * encodes as three bytes.
 */
#include "Utilities/Storage/UtfConversion.h"

namespace VN {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMaxUtf16 = 0x10FFFF;
constexpr char32_t kHighFirst = 0xD800, kHighLast = 0xDBFF, kLowFirst = 0xDC00, kLowLast = 0xDFFF;

bool IsHigh(char32_t c) { return c >= kHighFirst && c <= kHighLast; }
bool IsLow(char32_t c) { return c >= kLowFirst && c <= kLowLast; }

// Bytes that follow a lead byte; continuation bytes count as one-byte sequences.
int TrailingBytes(unsigned char lead) {
  // Continuation bytes give length 1 and leads from 0xF8 give lengths 5 and 6, all of which
  // IsLegalUtf8 rejects.
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 1;
  if (lead < 0xF0) return 2;
  if (lead < 0xF8) return 3;
  if (lead < 0xFC) return 4;
  return 5;
}

// Indexed by encoded length 1 to 4; slot 0 is unused.
constexpr unsigned char kFirstByteMark[] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};

int EncodedLength(char32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return 4;
}

}  // namespace

ConversionResult ConvertUtf16ToUtf8(const WCHAR **sourceStart, const WCHAR *sourceEnd, char **targetStart,
                                    char *targetEnd, ConversionFlags flags) {
  const WCHAR *source = *sourceStart;
  char *target = *targetStart;
  ConversionResult result = conversionOK;
  while (source < sourceEnd) {
    const WCHAR *start = source;
    char32_t c = *source++;
    if (IsHigh(c)) {
      // A high surrogate as the last unit is left unconsumed, so more input can complete the pair.
      if (source == sourceEnd) {
        source = start;
        result = sourceExhausted;
        break;
      }
      if (IsLow(*source)) {
        // Example: D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
        c = ((c - kHighFirst) << 10) + (*source++ - kLowFirst) + 0x10000;
      } else if (flags == strictConversion) {
        source = start;
        result = sourceIllegal;
        break;
      }
    } else if (flags == strictConversion && IsLow(c)) {
      source = start;
      result = sourceIllegal;
      break;
    }
    int length = EncodedLength(c);
    // The source is rewound before breaking, so no byte of this code point is written or consumed.
    if (targetEnd - target < length) {
      source = start;
      result = targetExhausted;
      break;
    }
    // Bytes fill from the last: each takes the low six bits with 0x80, and the lead gets the rest
    // with its length mark; U+00E9 gives A9, then 0x03 | 0xC0 = C3.
    for (int i = length - 1; i > 0; --i) {
      target[i] = static_cast<char>((c & 0x3F) | 0x80);
      c >>= 6;
    }
    target[0] = static_cast<char>(c | kFirstByteMark[length]);
    target += length;
  }
  *sourceStart = source;
  *targetStart = target;
  return result;
}

bool IsLegalUtf8(const char *source, int length) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(source);
  if (length < 1 || length > 4) return false;
  for (int i = length - 1; i >= 2; --i)
    if (bytes[i] < 0x80 || bytes[i] > 0xBF) return false;
  if (length >= 2) {
    unsigned char second = bytes[1];
    if (second > 0xBF) return false;
    // Second-byte limits per lead: E0 needs A0 or more and F0 needs 90 or more, ruling out
    // overlong forms; ED at most 9F excludes the surrogate range; F4 at most 8F stops at U+10FFFF.
    switch (bytes[0]) {
      case 0xE0:
        if (second < 0xA0) return false;
        break;
      case 0xED:
        if (second > 0x9F) return false;
        break;
      case 0xF0:
        if (second < 0x90) return false;
        break;
      case 0xF4:
        if (second > 0x8F) return false;
        break;
      default:
        if (second < 0x80) return false;
    }
  }
  // Leads 0x80 to 0xC1 are continuation bytes or overlong two-byte forms.
  if (bytes[0] >= 0x80 && bytes[0] < 0xC2) return false;
  return bytes[0] <= 0xF4;
}

bool IsLegalUtf8Sequence(const char *start, const char *end) {
  if (start >= end) return false;
  int length = TrailingBytes(static_cast<unsigned char>(*start)) + 1;
  if (length > end - start) return false;
  return IsLegalUtf8(start, length);
}

ConversionResult ConvertUtf8ToUtf16(const char **sourceStart, const char *sourceEnd, WCHAR **targetStart,
                                    WCHAR *targetEnd, ConversionFlags flags) {
  const char *source = *sourceStart;
  WCHAR *target = *targetStart;
  ConversionResult result = conversionOK;
  while (source < sourceEnd) {
    int extra = TrailingBytes(static_cast<unsigned char>(*source));
    // The sequence would run past the end; source stays on its lead byte.
    if (extra >= sourceEnd - source) {
      result = sourceExhausted;
      break;
    }
    if (!IsLegalUtf8(source, extra + 1)) {
      result = sourceIllegal;
      break;
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(source);
    // The lead keeps 0x7F >> (extra + 1) of its bits, 0x1F for two bytes; example C3 A9 gives
    // (0x03 << 6) | 0x29 = 0xE9.
    char32_t c = extra == 0 ? bytes[0] : bytes[0] & (0x7F >> (extra + 1));
    for (int i = 1; i <= extra; ++i) c = (c << 6) | (bytes[i] & 0x3F);
    bool unrepresentable = c > kMaxUtf16 || IsHigh(c) || IsLow(c);
    if (unrepresentable && flags == strictConversion) {
      result = sourceIllegal;
      break;
    }
    if (unrepresentable) c = kReplacement;
    int units = c > 0xFFFF ? 2 : 1;
    if (targetEnd - target < units) {
      result = targetExhausted;
      break;
    }
    if (units == 2) {
      // Above 0xFFFF a pair is written: for 0x1F600, 0xF600 >> 10 = 0x3D gives D83D and 0xF600 &
      // 0x3FF = 0x200 gives DE00.
      c -= 0x10000;
      *target++ = static_cast<WCHAR>((c >> 10) + kHighFirst);
      *target++ = static_cast<WCHAR>((c & 0x3FF) + kLowFirst);
    } else {
      *target++ = static_cast<WCHAR>(c);
    }
    // The source advances only after the code point is written, so every failure above leaves it
    // on the failing sequence.
    source += extra + 1;
  }
  *sourceStart = source;
  *targetStart = target;
  return result;
}

}  // namespace VN
