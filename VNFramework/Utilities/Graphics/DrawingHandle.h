// Process-unique 32-bit keys of drawing objects (polylines, colour-rectangle
// lists), under which renderers cache what they built from them.
#pragma once

#include <atomic>

#include <windows.h>

namespace VN {

inline LONG NewDrawingHandle() {
  static std::atomic<LONG> next{0};
  return ++next;
}

}  // namespace VN
