// Rectangles each filled with one 0xAARRGGBB colour, scaled horizontally and
// vertically when drawn (level meters draw their segments so).
#pragma once

#include <vector>

#include <windows.h>

#include "Utilities/Graphics/DrawingHandle.h"
#include "Utilities/Graphics/RectT.h"

namespace VN {

template <class T>
class ColorRectListT {
 public:
  struct Item {
    RectT<T> rect;
    DWORD argb = 0;
  };

  std::vector<Item> items;
  T scaleX = 1;
  T scaleY = 1;
  bool changed = true;

  LONG GetHandle() const { return m_handle; }

 private:
  LONG m_handle = NewDrawingHandle();
};

}  // namespace VN
