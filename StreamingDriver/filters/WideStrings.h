// Bounded wide-string functions (sizes in bytes, as the safe-string
// functions of the Windows kits count them) and the prefix match the
// endpoint rewrite uses. Each result is terminated whenever the size
// allows one character.
#pragma once

#include <wdm.h>

// Copies `source`: STATUS_BUFFER_OVERFLOW when it was cut to fit;
// STATUS_INVALID_PARAMETER for a size of 0 or above 0x7FFFFFFE characters
// (nothing written then).
NTSTATUS CopyWideString(WCHAR *destination, SIZE_T bytes, const WCHAR *source);
// Appends `source` after the text already there, on the same terms; a
// destination without a terminator within its size is
// STATUS_INVALID_PARAMETER.
NTSTATUS AppendWideString(WCHAR *destination, SIZE_T bytes, const WCHAR *source);
// Formats with _vsnwprintf (MSVC's rules: wide %s) into at most
// bytes / 2 - 1 characters: STATUS_BUFFER_OVERFLOW when the text was cut
// (the destination then holds the cut text).
NTSTATUS FormatWideString(WCHAR *destination, SIZE_T bytes, const WCHAR *format, ...);
// True when the pattern is not empty and every one of its characters
// matches the text at the same place, ASCII letters without case. (A
// looser match once took an empty pattern, a text that ended first, or
// characters differing in bit 0x20 of the low byte for equal, and so
// rewrote other devices' stored formats.)
bool MatchWideNoCase(const WCHAR *pattern, const WCHAR *text);
