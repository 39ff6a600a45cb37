/*
 * Compares a captured window picture pixel by pixel with its approved PNG, or writes the picture
 * as the approved one when the environment asks for that. A pixel is a mismatch when any colour
 * channel differs by more than 2. It is forgiven only where the approved picture has a sharp
 * brightness edge and the pixel falls inside a visible text control of the dumped tree. The result
 * is empty on a match; otherwise it gives the mismatch count and the first position.
 */
#include "ApprovedPicture.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace PanelTesting {
namespace {

// Brightness from 0 to 255, weighting red, green and blue 3:6:1; white 0xFFFFFF gives (765 + 1530
// + 255) / 10 = 255.
int Luma(uint32_t rgb) { return (((rgb >> 16) & 0xFF) * 3 + ((rgb >> 8) & 0xFF) * 6 + (rgb & 0xFF)) / 10; }

bool Differ(uint32_t a, uint32_t b) {
  // Shifts 0, 8 and 16 cover blue, green and red; the top byte is never compared.
  for (int shift = 0; shift <= 16; shift += 8)
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2) return true;
  return false;
}

// A sharp change of brightness in the pixel's neighbourhood.
bool AtAnEdge(const machine::Screenshot &picture, uint32_t x, uint32_t y) {
  int low = 255, high = 0;
  // The 3 x 3 window is clamped at the borders, so a corner pixel sees only 2 x 2 pixels.
  for (uint32_t yy = y ? y - 1 : 0; yy <= std::min(y + 1, picture.height - 1); ++yy)
    for (uint32_t xx = x ? x - 1 : 0; xx <= std::min(x + 1, picture.width - 1); ++xx) {
      const int luma = Luma(picture.At(xx, yy));
      low = std::min(low, luma);
      high = std::max(high, luma);
    }
  return high - low >= 48;
}

bool InsideATextControl(const ControlTree &tree, int x, int y) {
  for (const ControlRecord &c : tree.controls)
    if (c.window == 0 && c.visible && !c.text.empty() && x >= c.x && x < c.x + c.width && y >= c.y &&
        y < c.y + c.height)
      return true;
  return false;
}

}  // namespace

std::string CompareWithApproved(const machine::Screenshot &picture, const std::string &name, const ControlTree &tree,
                                int clientLeft, int clientTop) {
  const std::string path = std::string(TAVRA_APPROVED_PICTURES) + "/" + name + ".png";
  // Only the exact value "1" approves; the write's success alone decides the result, and no
  // comparison is made.
  if (const char *approve = std::getenv("TAVRA_APPROVE_PICTURES"); approve && std::string(approve) == "1")
    return machine::WriteScreenshotPng(picture, path) ? std::string() : "cannot write " + path;
  const std::optional<machine::Screenshot> approved = machine::ReadScreenshotPng(path);
  if (!approved) return "no approved picture " + path;
  // A size difference is reported before any pixel is compared.
  if (approved->width != picture.width || approved->height != picture.height)
    return "size " + std::to_string(picture.width) + " x " + std::to_string(picture.height) + ", approved " +
           std::to_string(approved->width) + " x " + std::to_string(approved->height);
  size_t mismatches = 0;
  std::string first;
  for (uint32_t y = 0; y < picture.height; ++y)
    for (uint32_t x = 0; x < picture.width; ++x) {
      if (!Differ(picture.At(x, y), approved->At(x, y))) continue;
      // The tree is in client coordinates, so the window pixel is shifted by the client origin
      // before the hit test.
      if (AtAnEdge(*approved, x, y) &&
          InsideATextControl(tree, static_cast<int>(x) - clientLeft, static_cast<int>(y) - clientTop))
        continue;
      // Only the first mismatch's position is kept; later ones only raise the count.
      if (mismatches++ == 0) first = " (first at " + std::to_string(x) + ", " + std::to_string(y) + ")";
    }
  if (mismatches == 0) return std::string();
  return std::to_string(mismatches) + " pixels differ from " + path + first;
}

}  // namespace PanelTesting
