#include "RebinderCommandLine.h"

#include <windows.h>

#include <algorithm>

namespace Rebinder {

namespace {

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

std::u16string_view Trimmed(std::u16string_view text, std::u16string_view set) {
  const size_t first = text.find_first_not_of(set);
  if (first == std::u16string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(set) - first + 1);
}

// The text after `name` when the token contains it.
bool After(std::u16string_view token, std::u16string_view name, std::u16string_view &rest) {
  const size_t at = token.find(name);
  if (at == std::u16string_view::npos) return false;
  rest = token.substr(at + name.size());
  return true;
}

// A USB id in decimal, blanks before it allowed; anything else (a sign,
// "0x", trailing text, no digits, past 16 bits) is no id: read as 0, it
// would pick a device whose hardware id names no USB ids.
uint32_t Number(std::u16string_view text) {
  text = Trimmed(text, u" \t");
  if (text.empty() || text.size() > 5) return kNoId;
  uint32_t id = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return kNoId;
    id = id * 10 + static_cast<uint32_t>(c - u'0');
  }
  return id <= 0xFFFF ? id : kNoId;
}

std::u16string Unquoted(std::u16string_view text) { return std::u16string(Trimmed(text, u"\"")); }

}  // namespace

RebinderCommandLine ParseRebinderCommandLine(std::u16string_view commandLine) {
  std::u16string lower(commandLine);
  std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
  RebinderCommandLine parsed;
  std::u16string_view rest(lower);
  while (!rest.empty()) {
    const size_t slash = rest.find(u'/');
    const std::u16string_view token = Trimmed(rest.substr(0, slash), u" \t\r\n");
    rest = slash == std::u16string_view::npos ? std::u16string_view() : rest.substr(slash + 1);
    std::u16string_view value;
    if (After(token, u"vid:", value))
      parsed.vendorId = Number(value);
    else if (After(token, u"pid:", value))
      parsed.productId = Number(value);
    else if (After(token, u"infpath:", value))
      parsed.infPath = Unquoted(value);
    else if (After(token, u"drivernotbound", value))
      parsed.driverNotBound = true;
    else if (After(token, u"hardwareid:", value))
      parsed.hardwareId = Unquoted(value);
    else if (After(token, u"reenumeratephantomdevices", value))
      parsed.reenumeratePhantomDevices = true;
  }
  return parsed;
}

RebinderJob JobOf(const RebinderCommandLine &commandLine) {
  if (commandLine.reenumeratePhantomDevices) return RebinderJob::ReenumeratePhantomDevices;
  if (commandLine.driverNotBound) return RebinderJob::UpdateDriver;
  return RebinderJob::ReplaceDriver;
}

}  // namespace Rebinder
