// UTF-8 <-> UTF-16 conversion shared by the formatter, the debugger output and
// the shell. Malformed input becomes U+FFFD, so a bad string never stops a
// conversion and never produces a malformed result.
#pragma once

#include <cstddef>
#include <string>

#include <winnt.h>

namespace crt {

inline constexpr char32_t kReplacement = 0xFFFD;

// Reads one code point and advances `p`; `end` bounds the read.
char32_t DecodeUtf8(const char *&p, const char *end);
char32_t DecodeUtf16(const WCHAR *&p, const WCHAR *end);

// Writes one code point and returns the number of units written.
size_t EncodeUtf8(char32_t c, char out[4]);
size_t EncodeUtf16(char32_t c, WCHAR out[2]);

// Encoding of a code point in the unit type of the output.
template <typename Char>
size_t Encode(char32_t c, Char *out);
template <>
inline size_t Encode<char>(char32_t c, char *out) {
  return EncodeUtf8(c, out);
}
template <>
inline size_t Encode<WCHAR>(char32_t c, WCHAR *out) {
  return EncodeUtf16(c, out);
}

// Decoding of a code point from the unit type of the input.
inline char32_t Decode(const char *&p, const char *end) { return DecodeUtf8(p, end); }
inline char32_t Decode(const WCHAR *&p, const WCHAR *end) { return DecodeUtf16(p, end); }

std::string Utf16ToUtf8(const WCHAR *s, size_t length);
std::u16string Utf8ToUtf16(const char *s, size_t length);

}  // namespace crt
