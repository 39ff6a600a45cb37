/*
 * Converts between bytes and MFC's .ini binary text, and reads profile strings of any length.
 * EncodeIniBinary and DecodeIniBinary are inverses: byte 0x3C encodes as "MD", with low nibble 0xC
 * giving 'M' and high nibble 0x3 giving 'D', and "MD" decodes back to 0x3C.
 */
#include "IniProfile.h"

namespace mfc {

std::u16string EncodeIniBinary(const BYTE *data, UINT bytes) {
  std::u16string text;
  text.reserve(bytes * 2u);
  for (UINT i = 0; i < bytes; ++i) {
    text.push_back(static_cast<char16_t>(u'A' + (data[i] & 0x0F)));
    text.push_back(static_cast<char16_t>(u'A' + (data[i] >> 4)));
  }
  return text;
}

bool DecodeIniBinary(const std::u16string &text, std::vector<BYTE> *data) {
  if (text.empty() || text.size() % 2 != 0) return false;
  data->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    char16_t low = text[i], high = text[i + 1];
    if (low < u'A' || low > u'P' || high < u'A' || high > u'P') return false;
    data->push_back(static_cast<BYTE>((high - u'A') << 4 | (low - u'A')));
  }
  return true;
}

std::u16string GetPrivateProfileText(LPCWSTR section, LPCWSTR entry, LPCWSTR fileName) {
  std::u16string buffer(256, u'\0');
  for (;;) {
    DWORD count = GetPrivateProfileStringW(section, entry, u"", buffer.data(), static_cast<DWORD>(buffer.size()),
                                           fileName);
    // A count that reaches size−1 may mean the value was cut off. So the buffer doubles (256, 512,
    // …) and the read repeats until the value fits with room to spare.
    if (count + 1 < buffer.size()) return buffer.substr(0, count);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace mfc
