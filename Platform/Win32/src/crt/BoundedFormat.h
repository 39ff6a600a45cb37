// The bounded printf with MSVC's return values, shared by the user side's
// entry points and the kernel runtime's: the length on success, -1 when the
// text did not fit (count units written, no terminator) or the format was
// refused (errno EINVAL). A null buffer with a count of 0 asks for the
// length.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace crt {

template <typename Char>
int FormatBounded(Char *buffer, size_t count, const Char *format, va_list args);

}  // namespace crt
