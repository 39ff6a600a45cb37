// FormatMessageW over the system's message table.
#include <winbase.h>

#include <errhandlingapi.h>
#include <winerror.h>
#include <winnls.h>

#include <cstring>
#include <string>

#include "SystemMessages.h"

namespace {

// The machine's messages are English; a default language or any English
// one finds them.
bool EnglishOrDefault(DWORD languageId) {
  // Values above 0xFFFF are not language ids and are refused.
  if (languageId > 0xFFFF) return false;
  WORD primary = PRIMARYLANGID(languageId);
  // The bits above the low 10 are the sublanguage: neutral with sublanguage 0, 1 or 2 is accepted,
  // so both 0 and 0x0400 find the English text.
  return primary == LANG_ENGLISH || (primary == LANG_NEUTRAL && (languageId >> 10) <= 2);
}

// Fills "%1".."%99" with the strings the caller hands over; false when an
// insert has no argument list.
bool FillInserts(const char16_t *text, DWORD flags, va_list *arguments, std::u16string &out) {
  if (flags & FORMAT_MESSAGE_IGNORE_INSERTS) {
    out = text;
    return true;
  }
  const bool argumentArray = flags & FORMAT_MESSAGE_ARGUMENT_ARRAY;
  for (const char16_t *p = text; *p; ++p) {
    // A '%' not followed by a digit from 1 to 9 is copied as it is, and so is "%0".
    if (*p != u'%' || p[1] < u'1' || p[1] > u'9') {
      out += *p;
      continue;
    }
    unsigned index = p[1] - u'0';
    ++p;
    // At most two digits are read: "%12" is insert 12, and "%123" is insert 12 followed by a
    // literal 3.
    if (p[1] >= u'0' && p[1] <= u'9') index = index * 10 + (*++p - u'0');
    if (!arguments) return false;
    const char16_t *insert = nullptr;
    if (argumentArray) {
      // With ARGUMENT_ARRAY, arguments is read as an array of DWORD_PTR, so "%2" takes the second
      // element.
      insert = reinterpret_cast<const char16_t *>(reinterpret_cast<const DWORD_PTR *>(arguments)[index - 1]);
    } else {
      // A va_list is read in order; the system's texts use each insert once, in order.
      insert = va_arg(*arguments, const char16_t *);
    }
    // A null insert adds nothing.
    if (insert) out += insert;
  }
  return true;
}

}  // namespace

extern "C" {

DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                            DWORD size, va_list *arguments) {
  (void)source;
  // Message sources that are not implemented are refused before any other check.
  if (flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_MAX_WIDTH_MASK)) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
  }
  // buffer is required in both modes, because with allocation it receives the pointer.
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char16_t *text = win32::SystemMessageText(messageId);
  if (!text) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  if (!EnglishOrDefault(languageId)) {
    SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
    return 0;
  }
  std::u16string message;
  if (!FillInserts(text, flags, arguments, message)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // needed counts the terminator, but the value returned does not.
  const size_t needed = message.size() + 1;
  LPWSTR target = buffer;
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // With allocation, size is a minimum: a 40-character message with size 0 gets 41 characters,
    // and the pointer is written through buffer.
    const size_t chars = needed > size ? needed : size;
    target = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, chars * sizeof(WCHAR)));
    if (!target) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    *reinterpret_cast<LPWSTR *>(buffer) = target;
  } else if (needed > size) {
    // Without allocation, a 40-character message needs a size of at least 41.
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(target, message.c_str(), needed * sizeof(WCHAR));
  return static_cast<DWORD>(message.size());
}

}
