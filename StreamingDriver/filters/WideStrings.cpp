/*
 * Copies, appends and formats wide strings into buffers sized in bytes, and tests for a prefix
 * match that ignores ASCII case. Each writer first checks the size with ValidSize, converts bytes
 * to characters (rounding down), and keeps a terminator inside that count. Copy and append share
 * CopyAt and differ only in the index where writing starts.
 */
#include "WideStrings.h"

#include <corecrt_wstdio.h>

#include <cstdarg>

namespace {

constexpr SIZE_T MaximumChars = 0x7FFFFFFE;

// An odd byte count rounds down, so 3 bytes give one character and pass, while 1 byte gives zero
// characters and fails.
bool ValidSize(SIZE_T bytes) { return bytes / sizeof(WCHAR) != 0 && bytes / sizeof(WCHAR) <= MaximumChars; }

// Copies into `chars` characters from `at` on; always terminated.
NTSTATUS CopyAt(WCHAR *destination, SIZE_T chars, SIZE_T at, const WCHAR *source) {
  while (at + 1 < chars && *source != 0) destination[at++] = *source++;
  // at is below chars here, because callers pass 0 or a length already found below chars, and the
  // loop stops at chars - 1.
  destination[at] = 0;
  return *source == 0 ? STATUS_SUCCESS : STATUS_BUFFER_OVERFLOW;
}

WCHAR FoldAscii(WCHAR c) { return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - u'a' + u'A') : c; }

}  // namespace

NTSTATUS CopyWideString(WCHAR *destination, SIZE_T bytes, const WCHAR *source) {
  if (!ValidSize(bytes)) return STATUS_INVALID_PARAMETER;
  return CopyAt(destination, bytes / sizeof(WCHAR), 0, source);
}

NTSTATUS AppendWideString(WCHAR *destination, SIZE_T bytes, const WCHAR *source) {
  if (!ValidSize(bytes)) return STATUS_INVALID_PARAMETER;
  SIZE_T chars = bytes / sizeof(WCHAR);
  SIZE_T length = 0;
  while (length < chars && destination[length] != 0) ++length;
  if (length == chars) return STATUS_INVALID_PARAMETER;
  return CopyAt(destination, chars, length, source);
}

NTSTATUS FormatWideString(WCHAR *destination, SIZE_T bytes, const WCHAR *format, ...) {
  if (!ValidSize(bytes)) return STATUS_INVALID_PARAMETER;
  SIZE_T chars = bytes / sizeof(WCHAR);
  va_list args;
  va_start(args, format);
  // The count chars - 1 leaves the last slot for the terminator written below, since _vsnwprintf
  // leaves a cut result unterminated.
  int written = _vsnwprintf(destination, chars - 1, format, args);
  va_end(args);
  destination[chars - 1] = 0;
  return written < 0 ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
}

bool MatchWideNoCase(const WCHAR *pattern, const WCHAR *text) {
  if (pattern == nullptr || text == nullptr || *pattern == 0) return false;
  for (; *pattern != 0; ++pattern, ++text)
    if (*text == 0 || FoldAscii(*pattern) != FoldAscii(*text)) return false;
  return true;
}
