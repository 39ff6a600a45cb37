// Texture sizes: the smallest power of two not below a size, at most 16384
// (0x4000); 0 for a size of 0 or less.
#pragma once

#include <windows.h>

namespace VN {

constexpr LONG PowerOfTwoSize(LONG size) {
  if (size <= 0) return 0;
  LONG value = 1;
  while (value < size && value < 0x4000) value *= 2;
  return value;
}

}  // namespace VN
