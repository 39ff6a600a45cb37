// The kernel's wide bounded printf, on the user side's formatter (MSVC's
// rules: -1 when the text does not fit, count characters written without a
// terminator).
#include <corecrt_wstdio.h>

#include "BoundedFormat.h"

int _vsnwprintf(WCHAR *buffer, size_t count, const WCHAR *format, va_list args) {
  return crt::FormatBounded(buffer, count, format, args);
}
