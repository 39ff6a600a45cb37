// Wide (UTF-16) string functions of the C runtime with MSVC semantics. The
// standard names are overloaded for WCHAR; case folding works per UTF-16 unit.
#pragma once

#include <cstddef>

#include <winnt.h>

WINBASEAPI size_t wcslen(const WCHAR *s);
WINBASEAPI size_t wcsnlen(const WCHAR *s, size_t max);
WINBASEAPI int wcscmp(const WCHAR *a, const WCHAR *b);
WINBASEAPI int wcsncmp(const WCHAR *a, const WCHAR *b, size_t n);
WINBASEAPI WCHAR *wcscpy(WCHAR *dst, const WCHAR *src);
WINBASEAPI WCHAR *wcsncpy(WCHAR *dst, const WCHAR *src, size_t n);
WINBASEAPI WCHAR *wcscat(WCHAR *dst, const WCHAR *src);
WINBASEAPI const WCHAR *wcschr(const WCHAR *s, WCHAR c);
WINBASEAPI const WCHAR *wcsrchr(const WCHAR *s, WCHAR c);
WINBASEAPI const WCHAR *wcsstr(const WCHAR *s, const WCHAR *sub);
WINBASEAPI int _wcsicmp(const WCHAR *a, const WCHAR *b);
WINBASEAPI int _wcsnicmp(const WCHAR *a, const WCHAR *b, size_t n);
WINBASEAPI int _stricmp(const char *a, const char *b);
WINBASEAPI int _strnicmp(const char *a, const char *b, size_t n);
WINBASEAPI WCHAR towupper(WCHAR c);
WINBASEAPI WCHAR towlower(WCHAR c);
WINBASEAPI WCHAR *_wcsupr(WCHAR *s);
WINBASEAPI WCHAR *_wcslwr(WCHAR *s);

// The non-const forms, as C++ gives them for the standard search functions.
inline WCHAR *wcschr(WCHAR *s, WCHAR c) { return const_cast<WCHAR *>(wcschr(static_cast<const WCHAR *>(s), c)); }
inline WCHAR *wcsrchr(WCHAR *s, WCHAR c) { return const_cast<WCHAR *>(wcsrchr(static_cast<const WCHAR *>(s), c)); }
inline WCHAR *wcsstr(WCHAR *s, const WCHAR *sub) {
  return const_cast<WCHAR *>(wcsstr(static_cast<const WCHAR *>(s), sub));
}
