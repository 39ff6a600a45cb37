/*
 * Implements a scrolling container that tracks a client extent and keeps optional "hBar", "vBar"
 * and "corner" parts in step with it. The extent is set directly or computed by ComputeAutoExtent
 * from the far edges of undocked children; LayoutBars then decides which bars are needed, shows or
 * hides them by sizing their placement, and UpdateBars sets each bar's range, thumb share and
 * steps. Bar value notifications reach OnBarValue, which sets the scroll offset, while ScrollTo
 * pushes offsets back into the bars with that notification suspended so the two paths do not feed
 * each other. The m_layingOutBars, m_scrolling and m_changingExtent flags stop re-entrant layout
 * callbacks from recomputing.
 */
#include "Controls/Containers/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "Application/RootWindow.h"
#include "ControlBase/Input/InputParams.h"

namespace VN {

namespace {

// Changes within this tolerance on both axes count as no change.
constexpr double kExtentTolerance = 2.220446049250313e-15;
// Reported as the scroll range on an axis whose extent is not positive.
constexpr double kUnboundedScroll = 4503599627370496.0;

// A child without a placement record counts as not docked.
bool IsDockedAlong(const LControl &child, LONG axis) {
  const RCPtr<LLayoutDescriptor> &placement = child.GetPlacementRecord();
  return placement && (axis == 0 ? placement->xIsDocked : placement->yIsDocked);
}

double ViewAxis(const PointT<double> &p, LONG axis) { return axis == 0 ? p.x : p.y; }

}  // namespace

// ShowBar hides a bar by sizing it to 0, so a zero width or height counts as hidden even when the
// bar is marked visible.
bool LScrollView::IsBarShown(const RCPtr<LScrollbar> &bar) {
  return bar && bar->IsMarkedVisible() && bar->GetRect().width > 0 && bar->GetRect().height > 0;
}

// --- Hooks. ---

HRESULT LScrollView::OnClientExtentChanged() { return LayoutBars(); }
// These hooks do nothing by default; LayoutBars calls them when the viewport changes or a bar's
// shown state changes.
HRESULT LScrollView::OnViewportChanged() { return S_OK; }
HRESULT LScrollView::OnScrollBarsChanged(LONG) { return S_OK; }

// --- Extent. ---

HRESULT LScrollView::SetClientExtent(double width, double height) {
  // Returning 1 tells callers nothing changed and no notification was sent.
  if (std::fabs(width - m_clientExtent.x) <= kExtentTolerance && std::fabs(height - m_clientExtent.y) <= kExtentTolerance)
    return 1;
  m_clientExtent = PointT<double>(width, height);
  // The hook and the notification's receivers may drop their references to this view, so one is
  // held until the method returns.
  RCPtr<LControl> keepAlive(this);
  OnClientExtentChanged();
  SendNotification(LNotification::Create(u"NID_CLIENT_EXTENT_CHANGE"));
  return S_OK;
}

HRESULT LScrollView::SetAutoClientExtent(LONG mode, LONG marginX, LONG marginY) {
  m_autoExtentMode = mode;
  m_extentMarginX = marginX;
  m_extentMarginY = marginY;
  ComputeAutoExtent();
  return S_OK;
}

HRESULT LScrollView::ComputeAutoExtent() {
  // Mode 0 means the extent is set by hand; 1 computes width, 2 height, 3 both.
  if (m_autoExtentMode == 0) return 1;
  LONG right = 0, bottom = 0;
  const ChildControlList &children = GetChildren();
  // An empty view gives just the margins; for example undocked right edges rounding to 120 and 300
  // with margin 8 give a width of 308.
  for (LONG k = children.GetCount() - 1; k >= 0; --k) {
    const LControl &child = *children.GetAt(k, kInsertionOrder);
    const RectT<double> &r = child.GetRect();
    if (!IsDockedAlong(child, 0)) right = std::max(right, RoundToPixel(r.x + r.width));
    if (!IsDockedAlong(child, 1)) bottom = std::max(bottom, RoundToPixel(r.y + r.height));
  }
  const double w = m_extentMarginX + right, h = m_extentMarginY + bottom;
  switch (m_autoExtentMode) {
    case 1: SetClientExtent(w, m_clientExtent.y); break;
    case 2: SetClientExtent(m_clientExtent.x, h); break;
    case 3: SetClientExtent(w, h); break;
    default: break;
  }
  return S_OK;
}

PointT<double> LScrollView::GetBarThickness() const {
  // The corner's size stands for both thicknesses when it exists.
  if (m_corner) return PointT<double>(m_corner->GetRect().width, m_corner->GetRect().height);
  return PointT<double>(m_vBar ? m_vBar->GetRect().width : 0, m_hBar ? m_hBar->GetRect().height : 0);
}

// --- Bars. ---

HRESULT LScrollView::LayoutBars() {
  // Resizing bars can call back into layout hooks that would start this again.
  if (m_layingOutBars) return 1;
  RCPtr<LControl> keepAlive(this);
  m_layingOutBars = true;
  const PointT<double> before = GetBarThickness();
  const RectT<double> viewport = GetContentExtent();
  // Adding back the thickness of a bar already shown gives the size available with no bars at all.
  const double fullWidth = before.x > 0 ? viewport.width + m_vBarWidth : viewport.width;
  const double fullHeight = before.y > 0 ? viewport.height + m_hBarHeight : viewport.height;
  ComputeAutoExtent();
  // With full size 300 by 200 and bars 16 thick, an extent of 310 by 190 needs no vertical bar at
  // first, needs a horizontal one because 310 > 300, and then needs the vertical one too because
  // 190 > 200 - 16.
  bool needV = m_clientExtent.y > fullHeight;
  const bool needH = m_clientExtent.x > fullWidth - (needV ? m_vBarWidth : 0);
  if (needH && !needV) needV = m_clientExtent.y > fullHeight - m_hBarHeight;
  ShowBar(1, needV);
  ShowBar(0, needH);
  UpdateBars();
  if (IsBarShown(m_vBar) != (before.x > 0)) OnScrollBarsChanged(0);
  if (IsBarShown(m_hBar) != (before.y > 0)) OnScrollBarsChanged(0);
  if (GetContentExtent() != viewport) OnViewportChanged();
  ComputeAutoExtent();
  m_layingOutBars = false;
  return S_OK;
}

HRESULT LScrollView::ShowBar(LONG axis, bool show) {
  const RCPtr<LScrollbar> &bar = axis == 0 ? m_hBar : m_vBar;
  if (!bar || IsBarShown(bar) == show) return 1;
  // With a corner, the corner's size carries the thickness; a horizontal bar is sized in height
  // and a vertical one in width.
  LControl &sized = m_corner ? *m_corner : *bar;
  const LONG placementAxis = axis == 0 ? 1 : 0;
  AxisPosition position;
  AxisSize size;
  if (!sized.GetPlacementRecord() || FAILED(sized.GetPlacementRecord()->GetPlacement(placementAxis, position, size)))
    return E_FAIL;
  size.kind = LLayoutDescriptor::kSizeToSelf;
  size.rel = 0;
  size.abs = show ? (axis == 0 ? m_hBarHeight : m_vBarWidth) : 0;
  return sized.SetAxisPlacement(placementAxis, position, size);
}

double LScrollView::ScrollableOn(LONG axis) {
  const RectT<double> viewport = GetContentExtent();
  // Never negative, so content smaller than the viewport scrolls nowhere.
  return std::max(0.0, axis == 0 ? m_clientExtent.x - viewport.width : m_clientExtent.y - viewport.height);
}

void LScrollView::UpdatePixelBar(LONG axis, const RectT<double> &viewport) {
  LScrollbar &bar = *(axis == 0 ? m_hBar : m_vBar);
  const double l = axis == 0 ? viewport.width : viewport.height;
  const double c = ViewAxis(m_clientExtent, axis);
  double fraction = 1, page = 1;
  if (c > l) {
    fraction = static_cast<float>(l / c);
    page = std::clamp(static_cast<double>(static_cast<float>(l / (c - l))), 0.0, 1.0);
  }
  bar.SetValueRange(0, std::max(0.0, c - l), 0);
  bar.SetThumbFraction(fraction);
  bar.UpdateThumbLength();
  bar.SetPageStep(page);
  bar.SetLineStep(page / 10);
  // The offset follows the bar's normalised value, so value 0.5 over 600 scrollable pixels gives
  // 300.
  const double offset = std::max(0.0, std::round((c - l) * bar.GetValue()));
  const PointT<double> &scroll = GetScrollOffset();
  if (offset != ViewAxis(scroll, axis))
    SetScrollOffset(axis == 0 ? PointT<double>(offset, scroll.y) : PointT<double>(scroll.x, offset));
}

void LScrollView::UpdateStepBar(const RectT<double> &viewport) {
  LScrollbar &bar = *m_vBar;
  const LONG step = std::max<LONG>(1, m_verticalStep);
  const LONG total = static_cast<LONG>(m_clientExtent.y / step);
  const LONG visible = static_cast<LONG>(viewport.height / step);
  const double line = total > visible ? 1.0 / (total - visible) : 1.0;
  bar.SetLineStep(line);
  bar.SetPageStep(std::min(1.0, visible * line));
  bar.SetThumbFraction(total > visible ? static_cast<double>(visible) / total : 1.0);
  bar.UpdateThumbLength();
  // The current step index is kept across the range change and capped at the new maximum.
  const double oldMapped = bar.ValueFromNormalized(bar.GetValue());
  const double maximum = std::max<LONG>(0, total - visible);
  bar.SetValueRange(0, maximum, 0);
  bar.SetValue(bar.NormalizedFromValue(std::min(oldMapped, maximum)));
}

HRESULT LScrollView::UpdateBars() {
  RCPtr<LControl> keepAlive(this);
  const RectT<double> viewport = GetContentExtent();
  // Bars without a parent are left alone.
  if (m_hBar && m_hBar->GetParent()) UpdatePixelBar(0, viewport);
  if (m_vBar && m_vBar->GetParent()) {
    if (m_verticalStepMode)
      UpdateStepBar(viewport);
    else
      UpdatePixelBar(1, viewport);
  }
  return S_OK;
}

HRESULT LScrollView::BindBars() {
  // Thicknesses come from the corner skin's absolute sizes, or else from the bars' current rects.
  m_vBarWidth = m_hBarHeight = 0;
  if (m_corner)
    if (const RCPtr<LControlDescriptor> &skin = m_corner->GetDescriptor(); skin && skin->layoutDescriptor) {
      m_vBarWidth = skin->layoutDescriptor->xSizeAbs;
      m_hBarHeight = skin->layoutDescriptor->ySizeAbs;
    }
  // After creation ApplyDescriptor registers new bars itself.
  if (!IsCreated()) RegisterBars();
  if (m_hBarHeight == 0 && m_hBar) m_hBarHeight = m_hBar->GetRect().height;
  if (m_vBarWidth == 0 && m_vBar) m_vBarWidth = m_vBar->GetRect().width;
  return LayoutBars();
}

void LScrollView::RegisterBars() {
  for (const RCPtr<LScrollbar> *bar : {&m_hBar, &m_vBar})
    if (*bar)
      GetOwnHandler()->Register(&LScrollView::OnBarValue, RCPtr<LNotificationDistributor>(*bar), u"NID_VALUE_CHANGE");
}

HRESULT LScrollView::OnBarValue(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification) {
  auto *value = dynamic_cast<const LValueParam *>(notification->GetParameter().Get());
  if (!value) return 1;
  const PointT<double> scroll = GetScrollOffset();
  if (sender.Get() == static_cast<LNotificationDistributor *>(m_hBar.Get())) {
    SetScrollOffset(PointT<double>(std::round(value->mapped), scroll.y));
  } else if (sender.Get() == static_cast<LNotificationDistributor *>(m_vBar.Get())) {
    // In step mode the mapped value is whole steps, so 3.7 with a step of 20 scrolls to 60.
    const double y = m_verticalStepMode ? std::trunc(value->mapped) * m_verticalStep : std::round(value->mapped);
    SetScrollOffset(PointT<double>(scroll.x, y));
  }
  return 1;
}

// --- Overridden operations. ---

HRESULT LScrollView::BeginExtentChange() {
  // While set, OnChildLayoutChanged leaves the extent alone until EndExtentChange recomputes it
  // once.
  m_changingExtent = true;
  return LControl::BeginExtentChange();
}

HRESULT LScrollView::EndExtentChange() {
  LControl::EndExtentChange();
  m_changingExtent = false;
  ComputeAutoExtent();
  return LayoutBars();
}

HRESULT LScrollView::ScrollTo(const PointT<double> &oldOffset, const PointT<double> &newOffset) {
  for (LONG axis = 0; axis < 2; ++axis) {
    const RCPtr<LScrollbar> &bar = axis == 0 ? m_hBar : m_vBar;
    if (!bar || !GetOwnHandler()) continue;
    const double range = ScrollableOn(axis);
    // Offset 150 over 600 scrollable pixels gives value 0.25; with no room the bar goes to 0.
    const double value = range > 0 ? ViewAxis(newOffset, axis) / range : 0;
    OwnHandler::Callback bound = nullptr;
    UINT mask = 0;
    const RCPtr<LNotificationDistributor> barDistributor(bar);
    if (FAILED(GetOwnHandler()->GetRegistration(barDistributor, u"NID_VALUE_CHANGE", bound, mask))) {
      bar->SetValue(value);  // not listening (being torn down): nothing to suspend
      continue;
    }
    // Suspended so the bar's change does not reach OnBarValue and set the offset again.
    CAutoNotificationDisabler<LScrollView> suspended(GetOwnHandler(), barDistributor, u"NID_VALUE_CHANGE");
    bar->SetValue(value);
  }
  return LControl::ScrollTo(oldOffset, newOffset);
}

HRESULT LScrollView::OnChildLayoutChanged(const RCPtr<LControl> &child) {
  // Layout changes the view makes itself, while laying out bars, scrolling or changing extent, are
  // ignored.
  if (!m_layingOutBars && !m_scrolling && !m_changingExtent && child) {
    if (IsDockedAlong(*child, 0) && IsDockedAlong(*child, 1)) {
      // ComputeAutoExtent returns 1 only when auto extent is off, so bars are laid out here only
      // then; otherwise a changed extent already lays them out.
      if (ComputeAutoExtent() == 1) LayoutBars();
    } else {
      ComputeAutoExtent();
    }
  }
  return LControl::OnChildLayoutChanged(child);
}

HRESULT LScrollView::SetScrollOffset(const PointT<double> &offset) {
  // The previous flag is restored, so nested calls keep it set until the outermost returns.
  const bool was = m_scrolling;
  m_scrolling = true;
  const HRESULT result = LControl::SetScrollOffset(offset);
  m_scrolling = was;
  return result;
}

RectT<double> LScrollView::GetScrollRange() {
  const RectT<double> viewport = GetContentExtent();
  // A zero or negative extent means unbounded scrolling.
  const double w = m_clientExtent.x > 0 ? std::max(0.0, m_clientExtent.x - viewport.width) : kUnboundedScroll;
  const double h = m_clientExtent.y > 0 ? std::max(0.0, m_clientExtent.y - viewport.height) : kUnboundedScroll;
  return RectT<double>(0, 0, w, h);
}

RectT<double> LScrollView::GetContentExtent() {
  const RectT<double> client = GetClientArea();
  const PointT<double> thickness = GetBarThickness();
  const double width = client.width - (IsBarShown(m_vBar) ? thickness.x : 0);
  const double height = client.height - (IsBarShown(m_hBar) ? thickness.y : 0);
  return RectT<double>(0, 0, std::max(0.0, width), std::max(0.0, height));
}

RectT<double> LScrollView::GetClientRect() {
  const RectT<double> client = GetClientArea();
  const RectT<double> children = GetChildrenBounds();
  const PointT<double> &scroll = GetScrollOffset();
  // The origin is the scroll offset, not below 0; the size is the client area capped by the
  // children's far edges, at least 1.
  return RectT<double>(std::max(0.0, scroll.x), std::max(0.0, scroll.y),
                       std::max(1.0, std::min(client.width, children.x + children.width)),
                       std::max(1.0, std::min(client.height, children.y + children.height)));
}

HRESULT LScrollView::OnChildRemoved(const RCPtr<LControl> &child, LONG index) {
  // Only recomputed while the view is attached to a root window.
  if (FindRootWindow()) ComputeAutoExtent();
  return LControl::OnChildRemoved(child, index);
}

HRESULT LScrollView::ApplyDescriptor(const RCPtr<LControlDescriptor> &descriptor) {
  if (!IsCreated()) return LControl::ApplyDescriptor(descriptor);
  const LONG mode = m_autoExtentMode;
  // Auto extent is off while the base applies the skin, and is recomputed once the parts are bound
  // again.
  m_autoExtentMode = 0;
  const HRESULT result = LControl::ApplyDescriptor(descriptor);
  // A skin change may have made the parts anew.
  const RCPtr<LScrollbar> hBar = m_hBar, vBar = m_vBar;
  FindParts();
  if (m_hBar != hBar || m_vBar != vBar) RegisterBars();
  BindBars();
  m_autoExtentMode = mode;
  ComputeAutoExtent();
  LayoutBars();
  EndExtentChange();
  return result;
}

// --- Wheel. ---

void LScrollView::StepBar(LScrollbar &bar, bool page, bool forward) {
  const double step = page ? bar.GetPageStep() : bar.GetLineStep();
  // SetValue clamps, so stepping past either end stops there.
  bar.SetValue(bar.GetValue() + (forward ? step : -step));
}

HRESULT LScrollView::OnMouseWheel(const RCPtr<LMouseWheelParam> &param) {
  if (!param) return 1;
  const bool v = IsBarShown(m_vBar), h = IsBarShown(m_hBar);
  if (!v && !h) return 1;
  const bool alt = (param->modifiers & LRootWindow::kAlt) != 0;
  // The vertical bar scrolls unless only the horizontal one shows or both show with Alt held;
  // Shift pages, and direction 0 increases the value.
  LScrollbar &bar = (!v || (h && alt)) ? *m_hBar : *m_vBar;
  StepBar(bar, (param->modifiers & LRootWindow::kShift) != 0, param->direction == 0);
  return S_OK;
}

HRESULT LScrollView::OnMouseHWheel(const RCPtr<LMouseWheelParam> &param) {
  if (!param) return 1;
  const bool v = IsBarShown(m_vBar), h = IsBarShown(m_hBar);
  if (!v && !h) return 1;
  // The horizontal bar is preferred; direction 2 increases the value.
  StepBar(h ? *m_hBar : *m_vBar, (param->modifiers & LRootWindow::kShift) != 0, param->direction == 2);
  return S_OK;
}

// --- Life cycle. ---

void LScrollView::FindParts() {
  m_corner = FindChildControl(u"corner");
  // A named child that is not a scroll bar leaves that bar null.
  m_hBar = RCPtr<LScrollbar>(dynamic_cast<LScrollbar *>(FindChildControl(u"hBar").Get()));
  m_vBar = RCPtr<LScrollbar>(dynamic_cast<LScrollbar *>(FindChildControl(u"vBar").Get()));
}

HRESULT LScrollView::Initialize() {
  if (const HRESULT result = LControl::Initialize(); result < 0) return result;
  // The handler must exist before BindBars registers bar handlers through it.
  CreateOwnHandler();
  FindParts();
  BindBars();
  return S_OK;
}

}  // namespace VN
