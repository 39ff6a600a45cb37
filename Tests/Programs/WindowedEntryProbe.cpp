// A windowed Windows program: it exits with the CRC-32 of the command tail
// its wWinMain received, or with 1 when the instance is not the program's
// module handle.
#include <windows.h>

#include "Crc32.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandTail, int) {
  if (!instance || instance != GetModuleHandleW(nullptr) || previous) return 1;
  return static_cast<int>(Crc32OfUtf16(commandTail));
}
