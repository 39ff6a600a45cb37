// A rectangle as origin and size (x, y, width, height), in doubles or floats as
// layout and drawing compute them, or in whole pixels (RectT<LONG>).
//
// Contracts:
// - Intersect keeps the larger left and top and the smaller right and bottom;
//   rectangles that do not meet give a negative width or height (nothing is
//   clamped, so an empty result stays empty under further intersections).
// - SnapToPixels first normalises a negative width or height (the origin moves
//   by it), then floors every edge, counting a value within a relative 2^-52
//   below an integer as that integer.
// - Union spans both (smallest left and top, largest right and bottom), with
//   no special case for empty rectangles.
// - ToDouble widens a pixel rectangle, each value limited to +-2^52.
#pragma once

#include <algorithm>
#include <type_traits>

#include <windows.h>

namespace VN {

// The range of a widened pixel value, 2^52.
inline constexpr double kPixelLimit = 4503599627370496.0;

// Floors v, taking a value a relative 2^-52 below an integer as that integer.
double FloorToPixelEdge(double v);

template <class T>
struct RectT {
  T x{};
  T y{};
  T width{};
  T height{};

  constexpr RectT() = default;
  constexpr RectT(T x_, T y_, T width_, T height_) : x(x_), y(y_), width(width_), height(height_) {}

  bool operator==(const RectT &) const = default;

  T Right() const { return x + width; }
  T Bottom() const { return y + height; }

  RectT Intersect(const RectT &other) const {
    const T left = std::max(x, other.x);
    const T top = std::max(y, other.y);
    return RectT(left, top, std::min(Right(), other.Right()) - left, std::min(Bottom(), other.Bottom()) - top);
  }

  static RectT Union(const RectT &a, const RectT &b) {
    const T left = std::min(a.x, b.x);
    const T top = std::min(a.y, b.y);
    return RectT(left, top, std::max(a.Right(), b.Right()) - left, std::max(a.Bottom(), b.Bottom()) - top);
  }

  RectT SnapToPixels() const requires std::is_same_v<T, double> {
    RectT r = *this;
    if (r.width < 0) {
      r.x += r.width;
      r.width = -r.width;
    }
    if (r.height < 0) {
      r.y += r.height;
      r.height = -r.height;
    }
    const double left = FloorToPixelEdge(r.x);
    const double top = FloorToPixelEdge(r.y);
    return RectT(left, top, FloorToPixelEdge(r.Right()) - left, FloorToPixelEdge(r.Bottom()) - top);
  }

  RectT<double> ToDouble() const requires std::is_same_v<T, LONG> {
    auto widen = [](LONG v) { return std::clamp(static_cast<double>(v), -kPixelLimit, kPixelLimit); };
    return RectT<double>(widen(x), widen(y), widen(width), widen(height));
  }
};

static_assert(sizeof(RectT<double>) == 32 && sizeof(RectT<LONG>) == 16 && sizeof(RectT<float>) == 16);

}  // namespace VN
