/*
 * Turns a 32-byte device id into its prefixed upper-case hex text and back. It also derives the
 * broker's two pipe names from that text, after a fixed set of punctuation is replaced with
 * underscores.
 */
#include "Protocol/DeviceIdText.h"

#include <algorithm>

#include "SystemServices/IdBytesHex.h"

namespace {

constexpr const WCHAR *kPrefix = VN::RegistryLayout::kDeviceIdTextPrefix;
// The prefix array's length less its terminator.
constexpr size_t kPrefixLength = std::size(VN::RegistryLayout::kDeviceIdTextPrefix) - 1;

int DigitValue(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

VN::StringW FormatDeviceIdText(std::span<const BYTE, kDeviceIdSize> id) {
  // The text is built from two parts: the first kIdBytes bytes and the last kIdBytes bytes of the
  // id.
  return VN::RegistryLayout::MakeDeviceIdText(id.first<VN::RegistryLayout::kIdBytes>(),
                                              id.last<VN::RegistryLayout::kIdBytes>());
}

bool ParseDeviceIdText(const WCHAR *text, std::span<BYTE, kDeviceIdSize> id) {
  if (text == nullptr) return false;
  // A text shorter than the prefix differs from it at its own terminator, so no character past
  // that terminator is compared.
  for (size_t i = 0; i < kPrefixLength; ++i)
    if (text[i] != kPrefix[i]) return false;
  const WCHAR *digits = text + kPrefixLength;
  BYTE parsed[kDeviceIdSize];
  for (size_t i = 0; i < kDeviceIdSize; ++i) {
    const int high = DigitValue(digits[2 * i]);
    // A bad high digit, including a terminator, stops before the low digit is read, so a short
    // text is never read past its end.
    const int low = high < 0 ? -1 : DigitValue(digits[2 * i + 1]);
    if (low < 0) return false;
    parsed[i] = static_cast<BYTE>(high << 4 | low);
  }
  // The character after the 64th digit must be the terminator, which refuses any longer text.
  if (digits[2 * kDeviceIdSize] != 0) return false;
  // Copied only once all 64 digits have parsed, so a refused text leaves id unchanged.
  std::copy(std::begin(parsed), std::end(parsed), id.begin());
  return true;
}

VN::StringW SanitizeDeviceIdText(const VN::StringW &text) {
  VN::StringW sanitised(text);
  sanitised.ReplaceChars(u"\\/:*?\"<>|&;,^()", u'_');
  return sanitised;
}

VN::StringW RequestPipeName(const VN::StringW &deviceIdText) {
  return VN::StringW(u"\\\\.\\pipe\\S") + SanitizeDeviceIdText(deviceIdText);
}

VN::StringW NotificationPipeName(const VN::StringW &deviceIdText) {
  return VN::StringW(u"\\\\.\\pipe\\N") + SanitizeDeviceIdText(deviceIdText);
}
