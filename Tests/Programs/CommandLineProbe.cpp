// A Windows program that reports the command line it was given: it writes
// the line to standard error and exits with the CRC-32 of its UTF-16 code
// units, so that a test can compare the exact text.
#include <windows.h>

#include <cstdio>
#include <string_view>

#include "Crc32.h"

int wmain(int, WCHAR **) {
  std::u16string_view line = GetCommandLineW();
  for (char16_t unit : line) std::fputc(unit < 0x80 ? static_cast<char>(unit) : '?', stderr);
  std::fputc('\n', stderr);
  return static_cast<int>(Crc32OfUtf16(line));
}
