/*
 * Converts 16-byte ids to and from 32 hexadecimal digits and joins two of them into the device id
 * text.
 */
#include "SystemServices/IdBytesHex.h"

namespace VN::RegistryLayout {
namespace {

int DigitValue(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  // A non-digit gives 0 rather than an error, so parsing never rejects its input.
  return 0;
}

}  // namespace

StringW FormatIdBytesHex(std::span<const BYTE, kIdBytes> bytes) {
  static constexpr WCHAR kDigits[] = u"0123456789ABCDEF";
  // The one extra zeroed unit terminates the 32 digits.
  WCHAR text[kIdHexDigits + 1] = {};
  for (int i = 0; i < kIdBytes; ++i) {
    // For example, byte 0x3C gives '3' from its high nibble, then 'C' from its low nibble.
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  return StringW(text);
}

void ParseIdBytesHex(const StringW &text, std::span<BYTE, kIdBytes> out) {
  const WCHAR *chars = text.GetChars();
  const int length = text.GetLength();
  auto digit = [&](int i) { return i < length ? DigitValue(chars[i]) : 0; };
  // For example, "3c" at positions 0 and 1 gives 16 * 3 + 12 = 60. Text shorter than 32 digits
  // leaves the bytes it does not reach at 0.
  for (int i = 0; i < kIdBytes; ++i) out[i] = static_cast<BYTE>(16 * digit(2 * i) + digit(2 * i + 1));
}

StringW MakeDeviceIdText(std::span<const BYTE, kIdBytes> deviceType, std::span<const BYTE, kIdBytes> instance) {
  // The prefix is followed by 64 digits, the device type first.
  return StringW(kDeviceIdTextPrefix) + FormatIdBytesHex(deviceType) + FormatIdBytesHex(instance);
}

}  // namespace VN::RegistryLayout
