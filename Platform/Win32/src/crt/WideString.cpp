// Wide string functions over UTF-16 units. Case folding is that of the C
// runtime's default "C" locale: only the ASCII letters change, one unit at a
// time, and the case-insensitive comparisons fold to lower case (so '_' sorts
// before letters, as with MSVC).
#include <corecrt_wstring.h>

#include <cstdint>
#include <type_traits>

namespace {

// The value goes through the unsigned type, so char bytes of 0x80 and above compare as 128–255
// rather than as negative numbers.
template <typename Char>
unsigned FoldLower(Char c) {
  const unsigned u = static_cast<std::make_unsigned_t<Char>>(c);
  return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
}

template <typename Char>
int CompareFolded(const Char *a, const Char *b, size_t n) {
  for (; n > 0; --n, ++a, ++b) {
    const unsigned x = FoldLower(*a);
    const unsigned y = FoldLower(*b);
    // The loop stops at the first difference or at a shared terminator. For example, '_' (0x5F)
    // against 'A', folded to 'a' (0x61), gives -2, so '_' sorts first.
    if (x != y || x == 0) return static_cast<int>(x) - static_cast<int>(y);
  }
  return 0;
}

}  // namespace

size_t wcslen(const WCHAR *s) {
  const WCHAR *p = s;
  while (*p) ++p;
  return static_cast<size_t>(p - s);
}

size_t wcsnlen(const WCHAR *s, size_t max) {
  size_t n = 0;
  while (n < max && s[n]) ++n;
  return n;
}

int wcscmp(const WCHAR *a, const WCHAR *b) {
  while (*a && *a == *b) ++a, ++b;
  // Unlike wcsncmp, which returns the unit difference, this returns only -1, 0 or 1.
  return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

int wcsncmp(const WCHAR *a, const WCHAR *b, size_t n) {
  for (; n > 0; --n, ++a, ++b) {
    if (*a != *b || *a == 0) return static_cast<int>(*a) - static_cast<int>(*b);
  }
  return 0;
}

WCHAR *wcscpy(WCHAR *dst, const WCHAR *src) {
  WCHAR *d = dst;
  while ((*d++ = *src++) != 0) {
  }
  return dst;
}

// The rest of dst is padded with zeros up to n units. If src has n or more units, no terminator is
// written.
WCHAR *wcsncpy(WCHAR *dst, const WCHAR *src, size_t n) {
  size_t i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  for (; i < n; ++i) dst[i] = 0;
  return dst;
}

WCHAR *wcscat(WCHAR *dst, const WCHAR *src) {
  wcscpy(dst + wcslen(dst), src);
  return dst;
}

const WCHAR *wcschr(const WCHAR *s, WCHAR c) {
  for (;; ++s) {
    if (*s == c) return s;
    if (*s == 0) return nullptr;
  }
}

const WCHAR *wcsrchr(const WCHAR *s, WCHAR c) {
  const WCHAR *found = nullptr;
  for (;; ++s) {
    if (*s == c) found = s;
    if (*s == 0) return found;
  }
}

const WCHAR *wcsstr(const WCHAR *s, const WCHAR *sub) {
  const size_t n = wcslen(sub);
  // With an empty sub, wcsncmp over 0 units matches at once. When s is itself empty, the return
  // after the loop gives s.
  for (; *s; ++s) {
    if (wcsncmp(s, sub, n) == 0) return s;
  }
  return n == 0 ? s : nullptr;
}

// SIZE_MAX stands for an unbounded count, and the comparison ends at the terminator.
int _wcsicmp(const WCHAR *a, const WCHAR *b) { return CompareFolded(a, b, SIZE_MAX); }
int _wcsnicmp(const WCHAR *a, const WCHAR *b, size_t n) { return CompareFolded(a, b, n); }
int _stricmp(const char *a, const char *b) { return CompareFolded(a, b, SIZE_MAX); }
int _strnicmp(const char *a, const char *b, size_t n) { return CompareFolded(a, b, n); }

// Only 'a' to 'z' change; every other unit, ASCII or not, is returned as it is.
WCHAR towupper(WCHAR c) { return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - (u'a' - u'A')) : c; }
WCHAR towlower(WCHAR c) { return static_cast<WCHAR>(FoldLower(c)); }

WCHAR *_wcsupr(WCHAR *s) {
  for (WCHAR *p = s; *p; ++p) *p = towupper(*p);
  return s;
}

WCHAR *_wcslwr(WCHAR *s) {
  for (WCHAR *p = s; *p; ++p) *p = towlower(*p);
  return s;
}
