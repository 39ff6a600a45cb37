// Formatting with the MSVC rules: in a wide format %s takes a wide string and
// %S a narrow one (the reverse in a narrow format); %I32d, %I64d, %I64X and
// %lf are understood. The _vsnwprintf family returns -1 when the output does
// not fit (writing count characters, no terminator), as MSVC does.
#pragma once

#include <cstdarg>
#include <cstddef>

#include <winnt.h>

WINBASEAPI int _vsnwprintf(WCHAR *buffer, size_t count, const WCHAR *format, va_list args);
WINBASEAPI int _snwprintf(WCHAR *buffer, size_t count, const WCHAR *format, ...);
WINBASEAPI int _vscwprintf(const WCHAR *format, va_list args);
WINBASEAPI int _scwprintf(const WCHAR *format, ...);
WINBASEAPI int _vsnprintf(char *buffer, size_t count, const char *format, va_list args);
WINBASEAPI int _snprintf(char *buffer, size_t count, const char *format, ...);
WINBASEAPI int _vscprintf(const char *format, va_list args);
WINBASEAPI int _scprintf(const char *format, ...);
