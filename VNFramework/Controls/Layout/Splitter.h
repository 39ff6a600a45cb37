// Splitters: thin bars between controls of one parent that the user drags
// to share the space between them. LSplitterH moves up and down, LSplitterV
// left and right. A splitter is placed after its neighbour (its position
// on the drag axis names a sibling). While dragged it moves freely within
// limits taken at the drag's start from the neighbour's and the attached
// later siblings' minimum and maximum sizes; every step sets the
// neighbour's size so that it follows, and at the drag's end the splitter
// is placed after the neighbour again.
//
// Contracts:
// - Later siblings are attached when their size on the axis names the
//   splitter, or their position names it and their size is not their own:
//   a relative part of 0 in that setting means the sibling grows as the
//   splitter moves forward (limits from its room to shrink and grow), any
//   other that it shrinks.
// - The limits hold for the splitter's own edge wherever it was grabbed.
// - Without a neighbour (the position names no sibling, or a missing one)
//   the splitter still moves within its siblings' limits; nothing resizes.
// - Hover cursors: the application's "UI_CURSOR_SIZE_NS" (horizontal
//   splitter) and "UI_CURSOR_SIZE_WE" (vertical).
// - Looks: 0 normal, 1 hovered, 2 dragged, 3 to 5 the same with the
//   keyboard focus, 6 disabled.
// - UI thread only.
#pragma once

#include "ControlBase/Control/Control.h"

namespace VN {

class LSplitterBase : public LControl {
 public:
  // Orientation 0 horizontal (moves along Y), 1 vertical (along X).
  LSplitterBase(const RCPtr<LControl> &parent, const String &name, LONG orientation)
      : LControl(parent, name), m_orientation(orientation) {}

  HRESULT BeginDrag(const PointT<LONG> &point) override;
  HRESULT OnDragged() override;
  HRESULT EndDrag() override;
  HRESULT GetDragLimits(RectT<double> &limits) override;
  HRESULT OnConditionsChanged(const RCPtr<LConditionsParam> &param) override;
  HRESULT OnLeftButtonDown(const RCPtr<LMouseButtonParam> &param) override;
  HRESULT Initialize() override;

  void UpdateLook();
  LONG GetOrientation() const { return m_orientation; }
  // The range of the splitter's coordinate of the running drag.
  double GetMinLimit() const { return m_minLimit; }
  double GetMaxLimit() const { return m_maxLimit; }

 private:
  // 1 (Y) for the horizontal splitter, 0 (X) for the vertical one.
  LONG DragAxis() const { return m_orientation == 0 ? 1 : 0; }
  // Narrows the limits by the later siblings attached to the splitter.
  void LimitBySiblings(double c);

  LONG m_orientation;
  double m_minLimit = 0;
  double m_maxLimit = 4503599627370496.0;
  double m_savedPositionAbs = 0;
  float m_savedPositionRel = 0;
  RCPtr<LControl> m_neighbour;
  double m_neighbourSizeAbs = 0;
  // Where the splitter was grabbed, along the drag axis.
  double m_grabOffset = 0;
};

class LSplitterH : public LSplitterBase {
 public:
  LSplitterH(const RCPtr<LControl> &parent, const String &name) : LSplitterBase(parent, name, 0) {}
};

class LSplitterV : public LSplitterBase {
 public:
  LSplitterV(const RCPtr<LControl> &parent, const String &name) : LSplitterBase(parent, name, 1) {}
};

}  // namespace VN
