// A line of points with a line width, drawn by the renderers' path
// operations. The changed flag tells a renderer that keeps a built path for
// the handle to build it anew (the renderer reads and clears it).
#pragma once

#include <vector>

#include "Utilities/Graphics/DrawingHandle.h"
#include "Utilities/Graphics/PointT.h"

namespace VN {

template <class T>
class PolylineT {
 public:
  std::vector<PointT<T>> points;
  T lineWidth = 1;
  bool changed = true;

  LONG GetHandle() const { return m_handle; }

 private:
  LONG m_handle = NewDrawingHandle();
};

}  // namespace VN
