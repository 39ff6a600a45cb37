/*
 * Runs the shared formatter into a FormatSink that stores at most count units but counts them all,
 * then maps that length onto the bounded printf's return values.
 */
#include "BoundedFormat.h"

#include <cerrno>
#include <cstdint>
#include <limits>

#include <winnt.h>

#include "Formatter.h"

namespace crt {

template <typename Char>
int FormatBounded(Char *buffer, size_t count, const Char *format, va_list args) {
  constexpr uint64_t kMaxLength = std::numeric_limits<int>::max();
  if (!format || (!buffer && count != 0)) {
    errno = EINVAL;
    return -1;
  }
  FormatSink<Char> sink(buffer, count);
  if (!FormatTo(sink, format, args) || sink.Length() > kMaxLength) {
    if (count != 0) buffer[0] = 0;
    errno = EINVAL;
    return -1;
  }
  const uint64_t length = sink.Length();
  if (!buffer) return static_cast<int>(length);
  if (length > count) return -1;
  // With count 5, "abc" returns 3 and is terminated, "abcde" returns 5 with no terminator, and
  // "abcdef" returns -1 after storing five units.
  if (length < count) buffer[length] = 0;
  return static_cast<int>(length);
}

template int FormatBounded<char>(char *, size_t, const char *, va_list);
template int FormatBounded<WCHAR>(WCHAR *, size_t, const WCHAR *, va_list);

}  // namespace crt
