// The framework's copy-on-write string. C is the character type (WCHAR for
// UTF-16, char for UTF-8), O the other one, to which the string converts.
// Copies share one counted buffer that always ends with a 0 character; all
// empty strings of one type share one buffer. A writer that fills the
// characters directly locks the buffer (making it unshareable) until Unlock.
#pragma once

#include <cstdarg>
#include <type_traits>

#include <windows.h>

#include "ObjectBase/RCPtr.h"
#include "Utilities/Memory/LIBuffer.h"

namespace VN {

template <class C, class O>
class StringT {
 public:
  // The count that means "the whole text".
  static constexpr int kWholeText = 2147483646;

  StringT();
  StringT(const StringT &other);
  StringT(const C *text);
  StringT(const O *text);
  StringT(const StringT<O, C> &other);
  explicit StringT(C character);
  // Narrow only: takes a byte buffer as the text's storage, cut after its first 0.
  explicit StringT(const RCPtr<LIBuffer> &bytes);
  virtual ~StringT() = default;

  StringT &operator=(const StringT &other);
  void AssignChars(const C *text, int maxCount);
  // The conversions, formatting, comparison and number reading below exist
  // for the one instance their texts belong to (see the declarations after
  // the class).
  HRESULT AssignNarrow(const char *utf8, int count = -1);
  HRESULT AssignWide(const WCHAR *utf16, int count = -1);
  HRESULT AssignUtf8(const char *bytes, int count);
  void Format(const WCHAR *format, ...);
  void FormatV(const WCHAR *format, va_list args);
  void Empty();

  int GetLength() const;
  bool IsEmpty() const { return GetChars()[0] == 0; }
  const C *GetChars() const { return static_cast<const C *>(m_buffer->GetData()); }
  StringT<char, WCHAR> ToNarrow() const;

  bool operator==(const StringT &other) const;
  bool operator!=(const StringT &other) const { return !(*this == other); }
  bool EqualsChars(const C *text) const;
  bool operator<(const StringT &other) const;
  int Compare(const StringT &other, bool caseSensitive) const;
  int CompareChars(const WCHAR *text, bool caseSensitive) const;

  int ToInt() const;
  double ToDouble() const;

  void Append(const StringT &text);
  StringT operator+(const StringT &text) const;
  HRESULT Insert(int position, const StringT &text);
  HRESULT InsertChars(int position, const C *text, int count);
  void AppendChar(C character);
  void ReplaceChars(const C *set, C replacement);
  C *Lock(int count);
  int Unlock();

  StringT Mid(int start, int count) const;
  StringT MidToEnd(int start) const { return Mid(start, GetLength() - start); }
  StringT Left(int count) const { return Mid(0, count); }

  int Find(const C *text, int start = 0) const;
  int FindOneOf(const C *set, int start) const;
  int ReverseFind(C character) const;

  StringT ToLower() const;
  StringT ToUpper() const;

  // The buffer, for code that hands the bytes on without copying them.
  const RCPtr<LIBuffer> &GetBuffer() const { return m_buffer; }

 private:
  static const RCPtr<LIBuffer> &EmptyBuffer();
  static RCPtr<LIBuffer> NewBuffer(size_t characters);

  bool IsLocked() const { return !m_buffer->IsShareable(); }
  C *Chars() const { return static_cast<C *>(m_buffer->GetData()); }
  int CharCapacity() const { return static_cast<int>(m_buffer->GetSize() / sizeof(C)); }
  void SetCharSize(size_t characters) { m_buffer->SetSize(characters * sizeof(C)); }
  void CopyIntoLocked(const C *text, int count);
  void UnlockAt(int length);
  template <class F>
  StringT Mapped(F map) const;

  RCPtr<LIBuffer> m_buffer;
};

using StringW = StringT<WCHAR, char>;
using StringA = StringT<char, WCHAR>;

// Members that exist for one of the two instances only.
template <>
StringA::StringT(const RCPtr<LIBuffer> &bytes);
template <>
HRESULT StringW::AssignNarrow(const char *utf8, int count);
template <>
HRESULT StringA::AssignWide(const WCHAR *utf16, int count);
template <>
HRESULT StringW::AssignUtf8(const char *bytes, int count);
template <>
void StringW::Format(const WCHAR *format, ...);
template <>
void StringW::FormatV(const WCHAR *format, va_list args);
template <>
StringA StringW::ToNarrow() const;
template <>
int StringW::Compare(const StringW &other, bool caseSensitive) const;
template <>
int StringW::CompareChars(const WCHAR *text, bool caseSensitive) const;
template <>
int StringW::ToInt() const;
template <>
double StringW::ToDouble() const;

// Number texts; decimal places > 0 insert a point before the last digits.
StringW IntToString(int value, int decimalPlaces = 0);
StringW UIntToString(unsigned value, int decimalPlaces = 0);
// A negative count of decimals formats with "%lf".
StringW DoubleToString(double value, int decimals);
// Compares as StringW::CompareChars does; a null text reads as empty.
int CompareWide(const WCHAR *first, const WCHAR *second, bool caseSensitive);

extern template class StringT<WCHAR, char>;
extern template class StringT<char, WCHAR>;

}  // namespace VN
