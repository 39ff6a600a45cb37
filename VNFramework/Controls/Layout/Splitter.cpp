/*
 * Drives a splitter drag along one axis. A left press records the grab offset. When the drag
 * begins, BeginDrag detaches the splitter from its neighbour and computes the drag limits.
 * GetDragLimits passes these limits to the drag machinery, shifted by the grab offset. Each
 * OnDragged step resizes the neighbour, and EndDrag places the splitter after the neighbour again.
 * The limits, the neighbour pointer and the saved placement values are set in BeginDrag and used
 * until EndDrag.
 */
#include "Controls/Layout/Splitter.h"

#include <algorithm>

#include "Application/FrameworkApp.h"
#include "ControlBase/Input/InputParams.h"
#include "Controls/ConditionChange.h"

namespace VN {

namespace {

constexpr double kNoMaxLimit = 4503599627370496.0;  // 2^52

// Axis 0 is X and axis 1 is Y throughout.
double Along(const PointT<double> &p, LONG axis) { return axis == 0 ? p.x : p.y; }
double StartOf(const RectT<double> &r, LONG axis) { return axis == 0 ? r.x : r.y; }
double ExtentOf(const RectT<double> &r, LONG axis) { return axis == 0 ? r.width : r.height; }

}  // namespace

HRESULT LSplitterBase::Initialize() {
  const HRESULT result = LControl::Initialize();
  // Without a running application no cursor is set.
  if (LFrameworkApp *app = LFrameworkApp::GetRunningApplication())
    SetCursor(app->GetCursor(String(m_orientation == 0 ? u"UI_CURSOR_SIZE_NS" : u"UI_CURSOR_SIZE_WE")));
  return result;
}

HRESULT LSplitterBase::OnLeftButtonDown(const RCPtr<LMouseButtonParam> &param) {
  // The press coordinate along the drag axis; GetDragLimits adds it to the limits.
  if (param) m_grabOffset = DragAxis() == 0 ? param->point.x : param->point.y;
  return LControl::OnLeftButtonDown(param);
}

HRESULT LSplitterBase::OnConditionsChanged(const RCPtr<LConditionsParam> &param) {
  const ConditionChange change{param->previousConditions, param->newConditions};
  if (change.Became(ControlCondition::LeftDrag))
    SetDragMode(3, m_orientation == 0 ? 2 : 1);
  else if (change.Went(ControlCondition::LeftDrag))
    m_neighbour.Reset();
  UpdateLook();
  return LControl::OnConditionsChanged(param);
}

void LSplitterBase::UpdateLook() {
  if (!IsEnabled(true)) {
    ShowLook(6);
    return;
  }
  const DWORD conditions = GetConditions();
  const bool over = (conditions & ControlCondition::MouseOver) != 0;
  LONG look;
  // Example: captured while dragging gives 2 with the mouse over and 1 without; not captured gives
  // 1 only with the mouse over. The focus adds 3, so a focused, dragged splitter shows look 5.
  if (IsCaptured() && (conditions & ControlCondition::LeftDrag))
    look = over ? 2 : 1;
  else
    look = over && !IsCaptured() ? 1 : 0;
  ShowLook(HasFocus() ? look + 3 : look);
}

// --- Drag. ---

HRESULT LSplitterBase::BeginDrag(const PointT<LONG> &point) {
  // The limits are reset for every drag, so nothing carries over from a previous drag.
  m_minLimit = 0;
  m_maxLimit = kNoMaxLimit;
  m_neighbour.Reset();
  const LONG axis = DragAxis();
  const RCPtr<LControl> &parent = GetParent();
  AxisPosition position;
  AxisSize size;
  // Without a parent, a placement record or a readable placement, the drag runs with the default
  // limits. LimitBySiblings is also skipped, which matters because it dereferences the parent.
  if (!parent || !GetPlacementRecord() || FAILED(GetPlacementRecord()->GetPlacement(axis, position, size)))
    return LControl::BeginDrag(point);
  const double c = StartOf(GetRect(), axis);
  if (position.kind == LLayoutDescriptor::kPositionToNamed) m_neighbour = parent->FindChildControl(position.control);
  if (m_neighbour && m_neighbour->GetPlacementRecord()) {
    m_savedPositionAbs = position.abs;
    m_savedPositionRel = position.rel;
    // The splitter is placed at its current coordinate c, relative to the client, so its position
    // no longer follows the neighbour. EndDrag restores the saved abs and rel.
    AxisPosition free = position;
    free.kind = LLayoutDescriptor::kToClient;
    free.rel = 0;
    free.abs = c;
    SetAxisPlacement(axis, free, size);
    AxisPosition neighbourPosition;
    AxisSize neighbourSize;
    m_neighbour->GetPlacementRecord()->GetPlacement(axis, neighbourPosition, neighbourSize);
    m_neighbourSizeAbs = neighbourSize.abs;
    const double minimum = Along(m_neighbour->GetMinimumSize(), axis);
    const double maximum = Along(m_neighbour->GetMaximumSize(), axis);
    // Example: c 200, neighbour 200 wide with minimum 50: the minimum limit is 200 - 150 = 50. A
    // maximum of 230 on the next line gives a maximum limit of 200 + 30 = 230. A maximum of 0 sets
    // no limit.
    m_minLimit = std::max(m_minLimit, c - (m_neighbourSizeAbs - minimum));
    if (maximum > 0) m_maxLimit = std::min(m_maxLimit, c + (maximum - m_neighbourSizeAbs));
  } else {
    m_neighbour.Reset();
  }
  LimitBySiblings(c);
  return LControl::BeginDrag(point);
}

void LSplitterBase::LimitBySiblings(double c) {
  const LONG axis = DragAxis();
  LControl &parent = *GetParent();
  const LONG count = parent.GetChildren().GetCount();
  // Only siblings inserted after the splitter are checked.
  for (LONG k = parent.IndexOfChild(this, kInsertionOrder) + 1; k < count; ++k) {
    const RCPtr<LControl> sibling = parent.GetChildren().GetAt(k, kInsertionOrder);
    AxisPosition position;
    AxisSize size;
    if (!sibling->GetPlacementRecord() || FAILED(sibling->GetPlacementRecord()->GetPlacement(axis, position, size)))
      continue;
    const bool sizeNamesMe = size.kind == LLayoutDescriptor::kSizeToNamed && size.control == GetName();
    const bool positionNamesMe = position.kind == LLayoutDescriptor::kPositionToNamed &&
                                 position.control == GetName() && size.kind != LLayoutDescriptor::kSizeToSelf;
    if (!sizeNamesMe && !positionNamesMe) continue;
    // The relative part comes from the setting that names the splitter.
    const float r = sizeNamesMe ? size.rel : position.rel;
    const double s = ExtentOf(sibling->GetRect(), axis);
    const double minimum = Along(sibling->GetMinimumSize(), axis);
    const double maximum = Along(sibling->GetMaximumSize(), axis);
    // Example for a nonzero part: c 200, sibling 100 wide with minimum 40: the maximum limit is
    // 200 + (100 - 40) = 260. With a sibling 396 wide and no minimum it is 596.
    if (r == 0) {
      m_minLimit = std::max(m_minLimit, c - (s - minimum));
      if (maximum > 0) m_maxLimit = std::min(m_maxLimit, c + (maximum - s));
    } else {
      m_maxLimit = std::min(m_maxLimit, c + (s - minimum));
      if (maximum > 0) m_minLimit = std::max(m_minLimit, c - (maximum - s));
    }
  }
}

HRESULT LSplitterBase::GetDragLimits(RectT<double> &limits) {
  // The drag machinery holds the press point inside the limits; the
  // splitter's edge lies the grab offset before it.
  const double start = m_minLimit + m_grabOffset, length = m_maxLimit - m_minLimit;
  // Only the drag axis's fields are written; the other axis keeps what the caller passed. Example:
  // minimum limit 50, maximum limit 596, grab offset 2 give start 52 and length 546.
  if (DragAxis() == 0) {
    limits.x = start;
    limits.width = length;
  } else {
    limits.y = start;
    limits.height = length;
  }
  return S_OK;
}

HRESULT LSplitterBase::OnDragged() {
  if (m_neighbour && m_neighbour->GetPlacementRecord()) {
    const LONG axis = DragAxis();
    AxisPosition position;
    AxisSize size;
    m_neighbour->GetPlacementRecord()->GetPlacement(axis, position, size);
    // Example: a start size of 200 and a drag offset of -80 give the neighbour a size of 120.
    size.abs = m_neighbourSizeAbs + Along(GetDragOffset(), axis);
    m_neighbour->SetAxisPlacement(axis, position, size);
  }
  return LControl::OnDragged();
}

HRESULT LSplitterBase::EndDrag() {
  if (m_neighbour && GetPlacementRecord()) {
    const LONG axis = DragAxis();
    AxisPosition position;
    AxisSize size;
    GetPlacementRecord()->GetPlacement(axis, position, size);
    // The neighbour's name is written back with the rel and abs saved in BeginDrag, so the
    // splitter follows the neighbour's new size.
    position.kind = LLayoutDescriptor::kPositionToNamed;
    position.control = m_neighbour->GetName();
    position.rel = m_savedPositionRel;
    position.abs = m_savedPositionAbs;
    SetAxisPlacement(axis, position, size);
  }
  return LControl::EndDrag();
}

}  // namespace VN
