// A console Windows program: it exits with the CRC-32 of the arguments its
// wmain received, each followed by a line feed, so that a test can check how
// the command line was split and that all 32 bits of the result arrive.
#include <windows.h>

#include <string>

#include "Crc32.h"

int wmain(int argc, WCHAR **argv) {
  std::u16string joined;
  for (int i = 0; i < argc; ++i) joined += std::u16string(argv[i]) + u"\n";
  return static_cast<int>(Crc32OfUtf16(joined));
}
