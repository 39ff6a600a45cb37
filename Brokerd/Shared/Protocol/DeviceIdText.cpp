#include "Protocol/DeviceIdText.h"

#include <algorithm>

namespace {

constexpr WCHAR kPrefix[] = u"DeviceID";
constexpr size_t kPrefixLength = sizeof kPrefix / sizeof kPrefix[0] - 1;
constexpr WCHAR kDigits[] = u"0123456789ABCDEF";

int DigitValue(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

VN::StringW FormatDeviceIdText(std::span<const BYTE, kDeviceIdSize> id) {
  VN::StringW text(kPrefix);
  for (const BYTE b : id) {
    text.AppendChar(kDigits[b >> 4]);
    text.AppendChar(kDigits[b & 0xF]);
  }
  return text;
}

bool ParseDeviceIdText(const WCHAR *text, std::span<BYTE, kDeviceIdSize> id) {
  if (text == nullptr) return false;
  for (size_t i = 0; i < kPrefixLength; ++i)
    if (text[i] != kPrefix[i]) return false;
  const WCHAR *digits = text + kPrefixLength;
  BYTE parsed[kDeviceIdSize];
  for (size_t i = 0; i < kDeviceIdSize; ++i) {
    const int high = DigitValue(digits[2 * i]);
    const int low = high < 0 ? -1 : DigitValue(digits[2 * i + 1]);
    if (low < 0) return false;
    parsed[i] = static_cast<BYTE>(high << 4 | low);
  }
  if (digits[2 * kDeviceIdSize] != 0) return false;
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
