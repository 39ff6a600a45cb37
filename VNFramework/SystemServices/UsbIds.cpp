/*
 * Reads vendor and product ids from USB id text. Markers are searched in an ASCII upper-cased
 * copy, while digits are read from the original text. The offsets match because upper-casing keeps
 * the length.
 */
#include "SystemServices/UsbIds.h"

#include <algorithm>
#include <string>

namespace VN {

namespace {

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  // A non-hex character counts 0, so "VID_12G4" reads 0x1204.
  return 0;
}

WORD IdAfter(std::u16string_view text, const std::u16string &upper, std::u16string_view marker) {
  const size_t at = upper.find(marker);
  if (at == std::u16string::npos) return 0;
  WORD id = 0;
  // Exactly four characters are read; those past the end count 0, so a trailing "VID_8C" gives
  // 0x8C00.
  for (size_t i = at + marker.size(); i < at + marker.size() + 4; ++i)
    id = static_cast<WORD>(id * 16 + (i < text.size() ? HexDigit(text[i]) : 0));
  return id;
}

}  // namespace

UsbIds ParseUsbIds(std::u16string_view text) {
  std::u16string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), Upper);
  return {IdAfter(text, upper, u"VID_"), IdAfter(text, upper, u"PID_")};
}

}  // namespace VN
