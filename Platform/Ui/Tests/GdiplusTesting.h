// Helpers of the GDI+ tests: PNG files made with libpng from straight ARGB.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace uitest {

// A PNG of 8-bit straight BGRA holding exactly these pixels.
std::vector<BYTE> EncodePng(const std::vector<uint32_t> &argb, uint32_t width, uint32_t height);

}  // namespace uitest
