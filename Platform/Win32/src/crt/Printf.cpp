// The bounded and counting printf entry points (BoundedFormat.h has their
// rules).
#include <corecrt_wstdio.h>

#include "BoundedFormat.h"

namespace {

using crt::FormatBounded;

// Counting is FormatBounded given no buffer and a count of zero, so the _scprintf family returns
// whatever BoundedFormat.h's rules give for that case.
template <typename Char>
int FormatCount(const Char *format, va_list args) {
  return FormatBounded<Char>(nullptr, 0, format, args);
}

}  // namespace

int _vsnwprintf(WCHAR *buffer, size_t count, const WCHAR *format, va_list args) {
  return FormatBounded(buffer, count, format, args);
}

int _snwprintf(WCHAR *buffer, size_t count, const WCHAR *format, ...) {
  va_list args;
  va_start(args, format);
  // The result is kept so that va_end closes the list before returning; every variadic entry point
  // here uses this same pattern.
  const int result = FormatBounded(buffer, count, format, args);
  va_end(args);
  return result;
}

// The v forms pass the caller's list on unchanged, and the caller still has to va_end it
// afterwards.
int _vscwprintf(const WCHAR *format, va_list args) { return FormatCount(format, args); }

int _scwprintf(const WCHAR *format, ...) {
  va_list args;
  va_start(args, format);
  const int result = FormatCount(format, args);
  va_end(args);
  return result;
}

int _vsnprintf(char *buffer, size_t count, const char *format, va_list args) {
  return FormatBounded(buffer, count, format, args);
}

int _snprintf(char *buffer, size_t count, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const int result = FormatBounded(buffer, count, format, args);
  va_end(args);
  return result;
}

int _vscprintf(const char *format, va_list args) { return FormatCount(format, args); }

int _scprintf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  const int result = FormatCount(format, args);
  va_end(args);
  return result;
}
