// The figures of a GraphicsPath: each a list of points joined by straight
// lines, open or closed.
#pragma once

#include <gdiplus.h>

#include <vector>

namespace Gdiplus {

struct PathFigures {
  struct Figure {
    std::vector<PointF> points;
    bool closed = false;
  };
  std::vector<Figure> figures;
  bool startNew = true;  // the next line begins a figure of its own

  // The figure lines continue: the open last one, else a new one.
  Figure &Open() {
    if (startNew || figures.empty() || figures.back().closed) {
      figures.emplace_back();
      startNew = false;
    }
    return figures.back();
  }
};

}  // namespace Gdiplus
