/*
 * Converts GUIDs to and from their braced registry text. StringFromGUID2 formats into a narrow
 * buffer with snprintf and widens each of its 39 characters. The parsers check the text one
 * character at a time against kLayout and gather the 32 hexadecimal digits into the fields. When
 * the text does not match, they write GUID_NULL to the output.
 */
#include <combaseapi.h>

#include <cstdio>

namespace {

// Length of the text form with its terminator.
constexpr int kTextChars = 39;
constexpr char kLayout[] = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
static_assert(sizeof(kLayout) == kTextChars);

int HexValue(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// The 32 hexadecimal digits in text order are Data1, Data2, Data3, then the
// eight bytes of Data4, each most significant first.
bool Parse(LPCOLESTR text, GUID &guid) {
  if (!text) return false;
  BYTE digits[32];
  size_t count = 0;
  // Reads exactly the 38 characters before kLayout's terminator and returns at the first mismatch,
  // so a shorter text fails at its own terminator and is never read past it.
  for (size_t i = 0; i + 1 < sizeof(kLayout); ++i) {
    if (kLayout[i] != 'X') {
      if (text[i] != static_cast<WCHAR>(kLayout[i])) return false;
      continue;
    }
    const int value = HexValue(text[i]);
    if (value < 0) return false;
    digits[count++] = static_cast<BYTE>(value);
  }
  // A 39th character other than the terminator means the text is longer than a GUID.
  if (text[sizeof(kLayout) - 1] != 0) return false;
  auto number = [&digits](size_t first, size_t n) {
    DWORD value = 0;
    // Digits are shifted in most significant first: number(16, 2) over the digits 0xA and 0x3
    // gives 0xA3 for Data4[0].
    for (size_t i = first; i < first + n; ++i) value = value << 4 | digits[i];
    return value;
  };
  guid.Data1 = number(0, 8);
  guid.Data2 = static_cast<WORD>(number(8, 4));
  guid.Data3 = static_cast<WORD>(number(12, 4));
  for (size_t i = 0; i < 8; ++i) guid.Data4[i] = static_cast<BYTE>(number(16 + 2 * i, 2));
  return true;
}

HRESULT ParseInto(LPCOLESTR text, GUID *guid, HRESULT badText) {
  if (!guid) return E_INVALIDARG;
  *guid = GUID_NULL;
  GUID parsed;
  if (!Parse(text, parsed)) return badText;
  *guid = parsed;
  return S_OK;
}

}  // namespace

extern "C" {

int WINAPI StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity) {
  // A buffer of fewer than 39 units answers 0 and is left untouched.
  if (!text || capacity < kTextChars) return 0;
  char narrow[kTextChars];
  std::snprintf(narrow, sizeof(narrow), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  for (int i = 0; i < kTextChars; ++i) text[i] = static_cast<WCHAR>(narrow[i]);
  return kTextChars;
}

HRESULT WINAPI CLSIDFromString(LPCOLESTR text, LPCLSID clsid) { return ParseInto(text, clsid, CO_E_CLASSSTRING); }

HRESULT WINAPI IIDFromString(LPCOLESTR text, LPIID iid) { return ParseInto(text, iid, E_INVALIDARG); }
}
