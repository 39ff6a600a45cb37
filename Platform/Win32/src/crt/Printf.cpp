// The bounded and counting printf entry points with MSVC's return values: the
// length on success, -1 when the text did not fit (count units written, no
// terminator) or the format was refused. A null buffer with a count of 0 asks
// for the length.
#include <corecrt_wstdio.h>

#include <cerrno>
#include <limits>

#include "Formatter.h"

namespace {

constexpr uint64_t kMaxLength = std::numeric_limits<int>::max();

template <typename Char>
int FormatBounded(Char *buffer, size_t count, const Char *format, va_list args) {
  if (!format || (!buffer && count != 0)) {
    errno = EINVAL;
    return -1;
  }
  crt::FormatSink<Char> sink(buffer, count);
  if (!crt::FormatTo(sink, format, args) || sink.Length() > kMaxLength) {
    if (count != 0) buffer[0] = 0;
    errno = EINVAL;
    return -1;
  }
  const uint64_t length = sink.Length();
  if (!buffer) return static_cast<int>(length);
  if (length > count) return -1;
  if (length < count) buffer[length] = 0;
  return static_cast<int>(length);
}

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
  const int result = FormatBounded(buffer, count, format, args);
  va_end(args);
  return result;
}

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
