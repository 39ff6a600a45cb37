/*
 * Implements the copy-on-write string for both character types, keeping the text in counted byte
 * buffers. An unlocked string's buffer is sized to its text plus the 0, so its length is read from
 * the size; a locked buffer is marked unshareable and may have spare room, so its length is found
 * by scanning for the first 0. Copying and assignment share the buffer unless either side is
 * locked, in which case the characters are copied. Lock duplicates a shared buffer before handing
 * out a writable pointer, and Unlock trims the buffer back and makes it shareable again, or
 * switches to the shared empty buffer when nothing was written. UTF-8/UTF-16 conversion uses the
 * lenient converters into a generously sized target that is then cut to the converted text.
 */
#include "Utilities/Storage/StringT.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include <platform/RttiName.h>

#include "Utilities/Memory/LBufferT.h"
#include "Utilities/Storage/UtfConversion.h"

namespace VN {

namespace {

using CharBuffer = LBufferT<1, 128>;

template <class C>
int TextLength(const C *text, int max = StringT<C, char>::kWholeText) {
  int n = 0;
  while (n < max && text[n]) ++n;
  return n;
}

}  // namespace

template <class C, class O>
const RCPtr<LIBuffer> &StringT<C, O>::EmptyBuffer() {
  // Never destroyed, so strings in static objects stay valid at exit.
  static const auto *empty = new StringT(C(0));
  return empty->m_buffer;
}

template <class C, class O>
RCPtr<LIBuffer> StringT<C, O>::NewBuffer(size_t characters) {
  // Turns a character count into a byte size, so 3 WCHAR characters get 6 bytes.
  return CharBuffer::Create(characters * sizeof(C), 0, true);
}

template <class C, class O>
StringT<C, O>::StringT() : m_buffer(EmptyBuffer()) {}

template <class C, class O>
StringT<C, O>::StringT(const StringT &other) {
  // A locked source may have spare room, and its writer could still change a shared buffer, so its
  // characters are copied instead.
  if (other.IsLocked())
    AssignChars(other.GetChars(), other.GetLength());
  else
    m_buffer = other.m_buffer;
}

template <class C, class O>
StringT<C, O>::StringT(const C *text) {
  AssignChars(text, kWholeText);
}

template <class C, class O>
StringT<C, O>::StringT(const O *text) {
  if constexpr (std::is_same_v<C, WCHAR>)
    AssignNarrow(text, -1);
  else
    AssignWide(text, -1);
}

template <class C, class O>
StringT<C, O>::StringT(const StringT<O, C> &other) : StringT(other.GetChars()) {}

template <class C, class O>
StringT<C, O>::StringT(C character) : m_buffer(NewBuffer(character ? 2 : 1)) {
  Chars()[0] = character;
}

template <>
StringA::StringT(const RCPtr<LIBuffer> &bytes) {
  // A null buffer falls back to the shared empty one. When the bytes end exactly at their first 0
  // the buffer is used as is; for example, 10 bytes with a 0 at index 4 give length 4, and the
  // buffer is cut to 5 bytes.
  m_buffer = bytes ? bytes : EmptyBuffer();
  size_t size = m_buffer->GetSize();
  const char *data = Chars();
  size_t length = size ? strnlen(data, size) : 0;
  if (length + 1 == size) return;
  // Another holder may keep a pointer or size into these bytes: cut a copy.
  if (m_buffer->GetRefCount() > 1) {
    m_buffer = m_buffer->Duplicate(length + 1, 0);
  } else {
    m_buffer->SetSize(length + 1);
    Chars()[length] = 0;
  }
}

template <class C, class O>
StringT<C, O> &StringT<C, O>::operator=(const StringT &other) {
  // Self-assignment returns early, so a locked string never copies its characters onto themselves.
  if (this == &other) return *this;
  if (IsLocked() || other.IsLocked())
    AssignChars(other.GetChars(), other.GetLength());
  else
    m_buffer = other.m_buffer;
  return *this;
}

// Grows a locked buffer that is too small rather than cutting the text.
template <class C, class O>
void StringT<C, O>::CopyIntoLocked(const C *text, int count) {
  // Capacity counts the terminator too, so count + 1 slots are needed. memmove is used because the
  // source may lie inside this same buffer, as when a string is assigned part of its own text.
  if (count + 1 > CharCapacity()) SetCharSize(count + 1);
  C *chars = Chars();
  std::memmove(chars, text, count * sizeof(C));
  chars[count] = 0;
}

template <class C, class O>
void StringT<C, O>::AssignChars(const C *text, int maxCount) {
  // A null text, an empty text or a non-positive count all leave the string empty. Otherwise
  // maxCount caps the copy, so AssignChars(text, 3) with "hello" stores "hel".
  if (!text || !text[0] || maxCount <= 0) {
    Empty();
    return;
  }
  int n = TextLength(text, maxCount);
  if (m_buffer && IsLocked()) {
    CopyIntoLocked(text, n);
    return;
  }
  // An unlocked string gets a fresh buffer of exactly n + 1 characters rather than writing into
  // one that copies may share; the old buffer is released only after the copy, so a text that
  // points into it is still read intact.
  RCPtr<LIBuffer> buffer = NewBuffer(n + 1);
  std::memcpy(buffer->GetData(), text, n * sizeof(C));
  m_buffer = std::move(buffer);
}

template <class C, class O>
void StringT<C, O>::Empty() {
  // A locked buffer stays the writer's buffer, so only its first character is cleared.
  if (m_buffer && IsLocked())
    Chars()[0] = 0;
  else
    m_buffer = EmptyBuffer();
}

template <>
HRESULT StringW::AssignNarrow(const char *utf8, int count) {
  if (!utf8 || !utf8[0]) {
    m_buffer = EmptyBuffer();
    return S_OK;
  }
  // A negative count includes the source's 0. Each UTF-8 byte yields at most one UTF-16 unit, so
  // count + 1 slots are enough; the size is then cut to the converted text, found by scanning for
  // 0.
  if (count < 0) count = static_cast<int>(std::strlen(utf8)) + 1;
  m_buffer = NewBuffer(count + 1);
  WCHAR *target = Chars();
  const char *source = utf8;
  ConversionResult result = ConvertUtf8ToUtf16(&source, utf8 + count, &target, Chars() + count, lenientConversion);
  Chars()[count] = 0;
  SetCharSize(TextLength(GetChars(), count) + 1);
  return result == conversionOK ? S_OK : E_FAIL;
}

template <>
HRESULT StringA::AssignWide(const WCHAR *utf16, int count) {
  if (!utf16 || !utf16[0]) {
    m_buffer = EmptyBuffer();
    return S_OK;
  }
  if (count < 0) count = TextLength(utf16) + 1;
  // A UTF-16 unit becomes at most three UTF-8 bytes, and a surrogate pair of two units becomes
  // four, so four bytes per unit plus a terminator is always enough; for example, count 3 reserves
  // 13 bytes.
  size_t bytes = 4 * static_cast<size_t>(count) + 1;
  m_buffer = NewBuffer(bytes);
  char *target = Chars();
  const WCHAR *source = utf16;
  ConversionResult result = ConvertUtf16ToUtf8(&source, utf16 + count, &target, Chars() + bytes - 1, lenientConversion);
  Chars()[bytes - 1] = 0;
  SetCharSize(std::strlen(GetChars()) + 1);
  return result == conversionOK ? S_OK : E_FAIL;
}

template <>
HRESULT StringW::AssignUtf8(const char *bytes, int count) {
  if (!bytes || !bytes[0] || count == 0) {
    Empty();
    return S_OK;
  }
  // Copying into a narrow string first cuts the bytes at count or at their first 0, so the
  // converter gets a terminated text.
  StringT<char, WCHAR> narrow;
  narrow.AssignChars(bytes, count);
  // A locked string must keep its buffer, so the text is converted in a temporary and copied in
  // through AssignChars.
  if (IsLocked()) {
    StringT wide;
    HRESULT hr = wide.AssignNarrow(narrow.GetChars());
    AssignChars(wide.GetChars(), kWholeText);
    return hr;
  }
  HRESULT hr = AssignNarrow(narrow.GetChars());
  // Cuts the buffer to the converted text (an empty result shares the empty buffer).
  if (m_buffer->GetRefCount() == 1) {
    m_buffer->SetUnshareable(true);
    Unlock();
  }
  return hr;
}

template <class C, class O>
int StringT<C, O>::GetLength() const {
  if (!IsLocked()) return CharCapacity() - 1;
  return TextLength(GetChars(), CharCapacity());
}

template <>
StringA StringW::ToNarrow() const {
  return StringA(GetChars());
}

template <class C, class O>
bool StringT<C, O>::operator==(const StringT &other) const {
  // Strings that share one buffer are equal without comparing any characters.
  return m_buffer == other.m_buffer || EqualsChars(other.GetChars());
}

template <class C, class O>
bool StringT<C, O>::EqualsChars(const C *text) const {
  // A null or empty argument matches only an empty string. Otherwise the first length characters
  // must match and the argument must end right there, so "ab" compared with "abc" fails at
  // text[2].
  if (!text || !text[0]) return IsEmpty();
  const C *chars = GetChars();
  int length = GetLength();
  for (int i = 0; i < length; ++i)
    if (chars[i] != text[i]) return false;
  return text[length] == 0;
}

template <class C, class O>
bool StringT<C, O>::operator<(const StringT &other) const {
  // Code units are read as unsigned, so for the narrow type bytes of 128 and above sort after
  // ASCII rather than before it.
  if (m_buffer == other.m_buffer) return false;
  using Unsigned = std::make_unsigned_t<C>;
  std::basic_string_view<Unsigned> a(reinterpret_cast<const Unsigned *>(GetChars()), GetLength());
  std::basic_string_view<Unsigned> b(reinterpret_cast<const Unsigned *>(other.GetChars()), other.GetLength());
  return a < b;
}

template <>
int StringW::Compare(const StringW &other, bool caseSensitive) const {
  if (m_buffer == other.m_buffer) return 0;
  return CompareChars(other.GetChars(), caseSensitive);
}

template <>
int StringW::CompareChars(const WCHAR *text, bool caseSensitive) const {
  return CompareWide(GetChars(), text, caseSensitive);
}

template <class C, class O>
void StringT<C, O>::Append(const StringT &text) {
  if (text.IsEmpty()) return;
  // Appending a string to itself goes through a copy, since the lock below may duplicate or
  // rewrite the buffer being read.
  if (&text == this) {
    Append(StringT(text));
    return;
  }
  int length = GetLength();
  int added = text.GetLength();
  // A locked string grows within its lock and stays locked. An unlocked one is locked only for the
  // copy and then unlocked at the known length; that Lock duplicates a shared buffer, so other
  // copies keep their text.
  bool locked = IsLocked();
  if (locked)
    SetCharSize(length + added + 1);
  else
    Lock(length + added + 1);
  C *chars = Chars();
  std::memcpy(chars + length, text.GetChars(), added * sizeof(C));
  chars[length + added] = 0;
  if (!locked) UnlockAt(length + added);
}

template <class C, class O>
StringT<C, O> StringT<C, O>::operator+(const StringT &text) const {
  StringT result(*this);
  result.Append(text);
  return result;
}

template <class C, class O>
HRESULT StringT<C, O>::Insert(int position, const StringT &text) {
  int length = GetLength();
  if (position < 0 || position > length) return E_INVALIDARG;
  // Appending and prepending are handled directly; a middle position splits the text, so Insert(2,
  // "XY") on "abcd" builds "ab" + "XY" + "cd".
  if (position == length)
    Append(text);
  else if (position == 0)
    *this = text + *this;
  else
    *this = Left(position) + text + MidToEnd(position);
  return S_OK;
}

template <class C, class O>
HRESULT StringT<C, O>::InsertChars(int position, const C *text, int count) {
  if (position < 0 || position > GetLength()) return E_INVALIDARG;
  StringT inserted;
  // A negative count, like one beyond the text, means the whole text.
  inserted.AssignChars(text, count >= 0 && count < kWholeText ? count : kWholeText);
  return Insert(position, inserted);
}

template <class C, class O>
void StringT<C, O>::AppendChar(C character) {
  if (character) Append(StringT(character));
}

template <class C, class O>
void StringT<C, O>::ReplaceChars(const C *set, C replacement) {
  // A 0 replacement is refused because it would cut the text short.
  if (!replacement || !set) return;
  std::vector<C> text(GetChars(), GetChars() + GetLength() + 1);
  std::basic_string_view<C> members(set);
  for (C &c : text)
    if (c && members.find(c) != members.npos) c = replacement;
  AssignChars(text.data(), kWholeText);
}

template <class C, class O>
C *StringT<C, O>::Lock(int count) {
  // Locking twice returns null. A count of zero or less keeps the current length plus the
  // terminator. The last slot is set to 0, so Lock(3) on "hello" leaves "he".
  if (IsLocked()) return nullptr;
  int characters = count > 0 ? count : GetLength() + 1;
  if (m_buffer->GetRefCount() > 1) {
    m_buffer = m_buffer->Duplicate(characters * sizeof(C), 0);
    if (!m_buffer)
      ThrowException<std::runtime_error>("", RttiScopeName(typeid(StringT)) + "::Lock", "utilities\\Storage/StringT",
                                         757);
  }
  m_buffer->SetUnshareable(true);
  SetCharSize(characters);
  Chars()[characters - 1] = 0;
  return Chars();
}

template <class C, class O>
int StringT<C, O>::Unlock() {
  // Returns 1 when there is nothing to unlock and 0 after unlocking.
  if (!m_buffer || !IsLocked()) return 1;
  UnlockAt(GetLength());
  return 0;
}

// Unlock for a caller that already knows the text's length.
template <class C, class O>
void StringT<C, O>::UnlockAt(int length) {
  // An empty result drops the locked buffer for the shared empty one; otherwise the size is cut to
  // length + 1 and the terminator is written again.
  if (length == 0) {
    m_buffer = EmptyBuffer();
    return;
  }
  m_buffer->SetUnshareable(false);
  SetCharSize(length + 1);
  Chars()[length] = 0;
}

template <class C, class O>
StringT<C, O> StringT<C, O>::Mid(int start, int count) const {
  int length = GetLength();
  // A negative start counts from the end, so Mid(-2, 5) on "hello" starts at 3 and gives "lo". A
  // start before the text shrinks the count by the overhang: Mid(-7, 3) becomes start 0, count 1,
  // giving "h".
  if (start < 0) {
    start += length;
    if (start < 0) {
      // Only the part of the range that lies inside the text counts.
      if (count >= 0 && (count += start) <= 0) return StringT();
      start = 0;
    }
  }
  if (start >= length || count == 0) return StringT();
  // A negative count means up to the end.
  if (count < 0 || count > length - start) count = length - start;
  StringT result;
  result.AssignChars(GetChars() + start, count);
  return result;
}

template <class C, class O>
int StringT<C, O>::Find(const C *text, int start) const {
  int length = GetLength();
  // A negative start counts from the end and is clamped at 0; a start equal to the length can
  // still match an empty text.
  if (start < 0) start = std::max(0, start + length);
  if (!text || start > length) return -1;
  std::basic_string_view<C> chars(GetChars(), length);
  size_t found = chars.find(text, start);
  return found == chars.npos ? -1 : static_cast<int>(found);
}

template <class C, class O>
int StringT<C, O>::FindOneOf(const C *set, int start) const {
  if (!set) return -1;
  std::basic_string_view<C> chars(GetChars(), GetLength());
  // A negative start is treated as 0, and a start past the end finds nothing.
  size_t found = chars.find_first_of(set, std::max(start, 0));
  return found == chars.npos ? -1 : static_cast<int>(found);
}

template <class C, class O>
int StringT<C, O>::ReverseFind(C character) const {
  std::basic_string_view<C> chars(GetChars(), GetLength());
  size_t found = chars.rfind(character);
  return found == chars.npos ? -1 : static_cast<int>(found);
}

// These instantiations match the extern declarations in the header.
template class StringT<WCHAR, char>;
template class StringT<char, WCHAR>;

}  // namespace VN
