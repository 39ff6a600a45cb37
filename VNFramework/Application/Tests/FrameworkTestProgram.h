// What the tests of the framework test program (Programs/FrameworkTestProgram)
// know of it: where it is installed, its window class, its skin's colours
// and what its whole first paint shows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include <machine/Machine.h>

namespace frameworkprogram {

inline constexpr const char16_t *kProgram = u"C:\\Tools\\FrameworkTestProgram.exe";
inline constexpr const char16_t *kWindowClass = u"Demo_TestWindow";
// The skin: a blue main control with a green 50 x 50 panel at (20, 30).
inline constexpr uint32_t kBlue = 0x2060A0, kGreen = 0x10E070;
// A second start ends as a program whose InitApplication refuses: -1.
inline constexpr uint32_t kHandedOver = 0xFFFFFFFF;

struct Box {
  uint32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The bounding box of the pixels of one colour.
inline std::optional<Box> BoxOf(const machine::Screenshot &picture, uint32_t rgb) {
  std::optional<Box> box;
  for (uint32_t y = 0; y < picture.height; ++y)
    for (uint32_t x = 0; x < picture.width; ++x) {
      if (picture.At(x, y) != rgb) continue;
      if (!box) box = Box{x, y, x + 1, y + 1};
      box->left = std::min(box->left, x);
      box->top = std::min(box->top, y);
      box->right = std::max(box->right, x + 1);
      box->bottom = std::max(box->bottom, y + 1);
    }
  return box;
}

// The daemon reads a window's pixels while its program may be painting
// them: the first paint is whole when the centre is blue, the green panel
// is all there and the client area's last rows are blue too.
inline bool FirstPaintIsWhole(const machine::Screenshot &picture) {
  if (picture.width < 100 || picture.height < 100) return false;
  std::optional<Box> marker = BoxOf(picture, kGreen);
  return picture.At(picture.width / 2, picture.height / 2) == kBlue &&
         picture.At(picture.width / 2, picture.height - 10) == kBlue && marker &&
         marker->right - marker->left == 50 && marker->bottom - marker->top == 50;
}

}  // namespace frameworkprogram
