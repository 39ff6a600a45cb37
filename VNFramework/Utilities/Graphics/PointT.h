// A pair of coordinates or a size (x the width, y the height), in doubles as
// layout computes them or in whole pixels.
#pragma once

#include <type_traits>

#include <windows.h>

namespace VN {

// The one rule by which a computed coordinate becomes a pixel: halves away
// from zero, limited to the signed 32-bit range (NaN gives the minimum).
LONG RoundToPixel(double v);

template <class T>
struct PointT {
  T x{};
  T y{};

  constexpr PointT() = default;
  constexpr PointT(T x_, T y_) : x(x_), y(y_) {}

  bool operator==(const PointT &) const = default;

  PointT<LONG> Round() const requires std::is_same_v<T, double> {
    return PointT<LONG>(RoundToPixel(x), RoundToPixel(y));
  }
};

static_assert(sizeof(PointT<double>) == 16 && sizeof(PointT<LONG>) == 8);

}  // namespace VN
