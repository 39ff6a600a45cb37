// The string operations that go through the C runtime's wide functions:
// formatting, number reading, case mapping and case-insensitive comparison.
#include <cctype>

#include <corecrt_wstdio.h>
#include <corecrt_wstdlib.h>
#include <corecrt_wstring.h>

#include "Utilities/Storage/StringT.h"

namespace VN {

namespace {

constexpr size_t kFormatChars = 16384;

// Puts a point before the last `places` digits, padding with leading zeros.
StringW WithDecimalPlaces(StringW digits, int places) {
  // Zero or negative places return the digits unchanged. For example, "5" with 3 places is padded
  // to "005" and becomes ".005", with no zero before the point.
  if (places <= 0) return digits;
  while (digits.GetLength() < places) digits.Insert(0, StringW(u'0'));
  digits.Insert(digits.GetLength() - places, StringW(u'.'));
  return digits;
}

WCHAR LowerChar(WCHAR c) { return towlower(c); }
WCHAR UpperChar(WCHAR c) { return towupper(c); }
// Narrow characters pass through unsigned char, so bytes above 127 never reach tolower or toupper
// as negative values.
char LowerChar(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
char UpperChar(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

}  // namespace

template <>
void StringW::Format(const WCHAR *format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

template <>
void StringW::FormatV(const WCHAR *format, va_list args) {
  WCHAR text[kFormatChars];
  // The count is one less than the array, so a slot is always left for the terminator. _vsnwprintf
  // returns a negative value when the output did not fit.
  int written = _vsnwprintf(text, kFormatChars - 1, format, args);
  // A longer result is cut at the array's end.
  text[written < 0 ? kFormatChars - 1 : written] = 0;
  // AssignChars stops at the terminator, so an empty result leaves the string empty, and a locked
  // string keeps its own buffer.
  AssignChars(text, kWholeText);
}

template <>
int StringW::ToInt() const {
  return _wtoi(GetChars());
}

template <>
double StringW::ToDouble() const {
  return _wtof(GetChars());
}

template <class C, class O>
template <class F>
StringT<C, O> StringT<C, O>::Mapped(F map) const {
  int length = GetLength();
  StringT result;
  if (length == 0) return result;
  // Lock reserves length + 1 characters in the result's own buffer. Unlock then measures up to the
  // first 0, so a map that yields 0 ends the text there.
  C *chars = result.Lock(length + 1);
  const C *source = GetChars();
  for (int i = 0; i < length; ++i) chars[i] = map(source[i]);
  result.Unlock();
  return result;
}

template <class C, class O>
StringT<C, O> StringT<C, O>::ToLower() const {
  return Mapped([](C c) { return LowerChar(c); });
}

template <class C, class O>
StringT<C, O> StringT<C, O>::ToUpper() const {
  return Mapped([](C c) { return UpperChar(c); });
}

// Explicit instantiations are needed because ToLower and ToUpper are defined only in this file.
template StringW StringW::ToLower() const;
template StringW StringW::ToUpper() const;
template StringA StringA::ToLower() const;
template StringA StringA::ToUpper() const;

int CompareWide(const WCHAR *first, const WCHAR *second, bool caseSensitive) {
  const WCHAR empty = 0;
  if (!first) first = &empty;
  if (!second) second = &empty;
  // The case-sensitive loop compares raw WCHAR values and returns only -1, 0 or 1.
  if (!caseSensitive) return _wcsicmp(first, second);
  for (;; ++first, ++second) {
    if (*first != *second) return *first < *second ? -1 : 1;
    if (!*first) return 0;
  }
}

StringW IntToString(int value, int decimalPlaces) {
  StringW digits;
  digits.Format(u"%d", value);
  return WithDecimalPlaces(digits, decimalPlaces);
}

StringW UIntToString(unsigned value, int decimalPlaces) {
  StringW digits;
  digits.Format(u"%u", value);
  return WithDecimalPlaces(digits, decimalPlaces);
}

StringW DoubleToString(double value, int decimals) {
  StringW text;
  if (decimals < 0) {
    text.Format(u"%lf", value);
  } else {
    StringW format;
    // %% gives a literal percent sign, so 2 decimals build "%.2lf", and 3.14159 then formats as
    // "3.14".
    format.Format(u"%%.%dlf", decimals);
    text.Format(format.GetChars(), value);
  }
  return text;
}

}  // namespace VN
