/*
 * Formats one code into a 160-byte buffer and writes it to stdout and the debugger.
 */
#include "Report.h"

#include <cstdio>

namespace Setupor {

void Report(const char *format, DWORD code) {
  char text[160];
  std::snprintf(text, sizeof text, format, static_cast<int>(code));
  std::fputs(text, stdout);
  std::fflush(stdout);
  OutputDebugStringA(text);
}

}  // namespace Setupor
