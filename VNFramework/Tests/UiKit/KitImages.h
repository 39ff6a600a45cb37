// The kit's images (Images/), whose pixels tests compare with. Built into a
// test program as "GDIPLUS" resources by framework_ui_image_resources(target)
// (TAVRA1_PNG, TILE3_PNG); FRAMEWORK_UI_TEST_IMAGES names their folder.
#pragma once

#include <windows.h>

namespace VN::Testing {

// Tavra1.png, 4 x 4: red 40x + 10, green 40y + 10, blue 0x80, opaque except
// (3, 3), whose alpha is 0x40.
inline DWORD Tavra1Pixel(LONG x, LONG y) {
  const DWORD alpha = x == 3 && y == 3 ? 0x40 : 0xFF;
  return (alpha << 24) | static_cast<DWORD>(40 * x + 10) << 16 | static_cast<DWORD>(40 * y + 10) << 8 | 0x80;
}

// Tile3.png, 3 x 3, opaque: red 80x, green 80y, blue 0x33.
inline DWORD Tile3Pixel(LONG x, LONG y) {
  return 0xFF000000 | static_cast<DWORD>(80 * x) << 16 | static_cast<DWORD>(80 * y) << 8 | 0x33;
}

}  // namespace VN::Testing
