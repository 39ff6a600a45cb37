/*
 * Places a thumb between two hidden marker children, thumbStart and thumbEnd, at the spot the
 * normalised value gives. It turns the thumb's drag, presses on the track, the wheel and arrow
 * keys back into values. Initialize builds the thumb from a clone of the start marker's descriptor
 * and subscribes to its mouse, click and drag notifications. While the thumb is dragged,
 * m_dragging stops PlaceThumb and makes SetValue hold values until release. While the slider
 * itself is left-dragged, m_paging has OnIdle page towards the pointer.
 */
#include "Controls/Values/Slider.h"

#include <algorithm>
#include <cmath>

#include "Application/FrameworkApp.h"
#include "Application/RootWindow.h"
#include "ControlBase/Skins/ControlFactory.h"
#include "ControlBase/Input/InputParams.h"
#include "Controls/Buttons/Button.h"
#include "Controls/ConditionChange.h"
#include "ObjectBase/Holder.h"

namespace VN {

namespace {

PointT<double> RoundedPosition(const LControl &control) {
  return PointT<double>(std::round(control.GetRect().x), std::round(control.GetRect().y));
}

double Distance(const PointT<double> &a, const PointT<double> &b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

LSlider::LSlider(const RCPtr<LControl> &parent, const String &name) : LControlWithHandler(parent, name) {}

double LSlider::Now() {
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  // Without a running application the time stays 0, so idle paging never uses up its delay.
  return app ? app->GetElapsedSeconds() : 0;
}

// --- Value and thumb. ---

double LSlider::SetValue(double value) {
  if (m_dragging) {
    m_pendingValue = NumberOrZero(value);
    return GetValue();
  }
  LControl::SetValue(value);
  PlaceThumb();
  return GetValue();
}

double LSlider::TrackLength() const {
  // 0 without both markers; PageTowards and the thumb drag then do nothing.
  if (!m_thumbStart || !m_thumbEnd) return 0;
  return Distance(RoundedPosition(*m_thumbEnd), RoundedPosition(*m_thumbStart));
}

double LSlider::DistanceFromStart(const PointT<double> &point) const {
  return Distance(point, RoundedPosition(*m_thumbStart));
}

void LSlider::MoveThumbTo(const PointT<LONG> &point) {
  const PointT<double> at(point.x, point.y);
  for (LONG axis = 0; axis < 2; ++axis) {
    AxisPosition where;
    AxisSize size;
    // The current placement is read first so the size is kept; a failure on the y axis leaves the
    // x change already made.
    if (FAILED(m_thumb->GetPlacementRecord()->GetPlacement(axis, where, size))) return;
    where.kind = LLayoutDescriptor::kToClient;
    where.rel = 0;
    where.anchor = 0;
    where.abs = axis == 0 ? at.x : at.y;
    m_thumb->SetAxisPlacement(axis, where, size);
  }
}

void LSlider::PlaceThumb() {
  if (m_dragging || !m_thumb || !m_thumbStart || !m_thumbEnd) return;
  const PointT<double> s = RoundedPosition(*m_thumbStart), e = RoundedPosition(*m_thumbEnd);
  // Example: start (10, 50), end (210, 50) and value 0.25 give (10 + 50, 50) = (60, 50).
  const PointT<LONG> target(static_cast<LONG>(s.x + std::round((e.x - s.x) * GetValue())),
                            static_cast<LONG>(s.y + std::round((e.y - s.y) * GetValue())));
  if (PointT<double>(target.x, target.y) != RoundedPosition(*m_thumb)) MoveThumbTo(target);
}

PointT<LONG> LSlider::ProjectOnTrack(LONG x, LONG y) const {
  const PointT<double> s = RoundedPosition(*m_thumbStart), e = RoundedPosition(*m_thumbEnd);
  const PointT<double> thumb = RoundedPosition(*m_thumb);
  // Subtracting the grab offset keeps the point where the thumb was pressed under the pointer.
  const double px = x - m_grabOffset.x, py = y - m_grabOffset.y;
  double rx, ry;
  if (s.x == e.x) {
    rx = thumb.x;
    ry = py;
  } else if (s.y == e.y) {
    rx = px;
    ry = thumb.y;
  } else {
    // The foot of the perpendicular, in single precision.
    const float k = static_cast<float>((e.y - s.y) / (e.x - s.x));
    const float c = static_cast<float>(s.y - s.x * k);
    const float fx = static_cast<float>(px), fy = static_cast<float>(py);
    // With the track as y = kx + c, the foot lies at x = (py + px / k - c) / (k + 1 / k): for a
    // track from (0, 0) to (100, 100) and a point (100, 0), x = 50 and y = 50.
    rx = std::round((fy - fx * (-1.0f / k) - c) / (k + 1.0f / k));
    ry = std::round(static_cast<float>(rx) * k + c);
  }
  // Clamped into the box the markers span, which on a straight track keeps the point between them.
  rx = std::clamp(rx, std::min(s.x, e.x), std::max(s.x, e.x));
  ry = std::clamp(ry, std::min(s.y, e.y), std::max(s.y, e.y));
  return PointT<LONG>(static_cast<LONG>(rx), static_cast<LONG>(ry));
}

void LSlider::PageTowards(const PointT<LONG> &point) {
  const double length = TrackLength();
  if (length <= 0 || !m_thumb) return;
  const RectT<double> &thumbRect = m_thumb->GetRect();
  // Aiming at the pointer minus half the thumb's size centres the thumb on the pointer, since the
  // placement sets its top-left corner.
  const PointT<LONG> target = ProjectOnTrack(point.x - RoundToPixel(thumbRect.width / 2),
                                             point.y - RoundToPixel(thumbRect.height / 2));
  const double toTarget = DistanceFromStart(PointT<double>(target.x, target.y));
  const double t = toTarget / length;
  double value;
  // A target nearer the start than the thumb pages back, else forward, by at most pageStep and
  // never past the target. At 0.5 with pageStep 0.1, a target at 0.2 gives 0.4 and one at 0.45
  // gives 0.45.
  if (toTarget < DistanceFromStart(RoundedPosition(*m_thumb))) {
    const double o = GetValue() - pageStep;
    value = t <= o ? o : t;
  } else {
    const double o = GetValue() + pageStep;
    value = t >= o ? o : t;
  }
  LControl::SetValue(value);
  PlaceThumb();
}

HRESULT LSlider::EndExtentChange() {
  Base::EndExtentChange();
  // The thumb may arrive later through AddChild, so it is looked up by name on each layout change
  // until found.
  if (!m_thumb) m_thumb = FindChildControl(u"thumb");
  if (m_thumb) PlaceThumb();
  return S_OK;
}

// --- Life cycle. ---

RCPtr<LControlDescriptor> LSlider::ThumbDescriptor() const {
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  // Null when the start marker, its descriptor, the application or its factory is missing.
  if (!m_thumbStart || !m_thumbStart->GetDescriptor() || !app || !app->GetControlFactory())
    return RCPtr<LControlDescriptor>();
  const RCPtr<LControlDescriptor> &source = m_thumbStart->GetDescriptor();
  RCPtr<LLayoutDescriptor> layout =
      source->layoutDescriptor ? source->layoutDescriptor->Clone() : LLayoutDescriptor::Create();
  // Anchors, relative positions and docking are cleared so that the absolute position MoveThumbTo
  // writes alone places the clone.
  layout->xPlacementAnchor = layout->yPlacementAnchor = 0;
  layout->xPositionRel = layout->yPositionRel = 0;
  layout->xIsDocked = layout->yIsDocked = false;
  return app->GetControlFactory()->CloneControlDescriptor(source, layout, String(u"thumb"));
}

HRESULT LSlider::Initialize() {
  if (Base::Initialize() < 0) return E_FAIL;
  OwnHandler &handler = CreateOwnHandler();
  m_thumbEnd = FindChildControl(u"thumbEnd");
  m_thumbStart = FindChildControl(u"thumbStart");
  if (RCPtr<LControlDescriptor> descriptor = ThumbDescriptor()) {
    LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
    // The thumb is created with this slider as its parent; its notifications are routed to the
    // handlers below.
    m_thumb = app->GetControlFactory()->CreateControlFromDescriptor(descriptor, RCPtr<LControl>(this));
    if (m_thumb) {
      m_thumb->SetVisible(true);
      const RCPtr<LNotificationDistributor> thumb(m_thumb);
      handler.Register(&LSlider::OnThumbMouse, thumb, u"NID_MOUSE_DOWN");
      handler.Register(&LSlider::OnThumbMouse, thumb, u"NID_MOUSE_MOVE");
      handler.Register(&LSlider::OnThumbClick, thumb, u"NID_LEFT_CLICK");
      handler.Register(&LSlider::OnThumbDrag, thumb, u"NID_LEFT_DRAG_CONDITION_CHANGE");
      if (auto *button = dynamic_cast<LButton *>(m_thumb.Get())) button->SetKeepPressedWhileDragged(true);
    }
  }
  EndExtentChange();
  SetValueRange(0, 127, 0);
  SetDragThreshold(0);
  return S_OK;
}

HRESULT LSlider::OnInitialized() {
  Base::OnInitialized();
  if (m_thumbEnd) m_thumbEnd->SetVisible(false);
  if (m_thumbStart) m_thumbStart->SetVisible(false);
  EndExtentChange();
  return S_OK;
}

HRESULT LSlider::AddChild(const RCPtr<LControl> &child, const RCPtr<LControlDescriptor> &descriptor) {
  // A child with a descriptor goes to the base unchanged. A child without one is accepted only
  // under the name "thumb"; it gets the thumb descriptor and is shown when one could be built.
  if (descriptor || !child) return Base::AddChild(child, descriptor);
  if (child->GetName() != String(u"thumb")) return E_FAIL;
  const RCPtr<LControlDescriptor> thumbDescriptor = ThumbDescriptor();
  const HRESULT result = Base::AddChild(child, thumbDescriptor);
  if (result >= 0 && thumbDescriptor) child->SetVisible(true);
  return result;
}

// --- Thumb drag. ---

HRESULT LSlider::OnThumbMouse(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &notification) {
  auto *mouse = dynamic_cast<LPointWithModifiersParam *>(notification->GetParameter().Get());
  if (!mouse || !m_thumb) return 0;
  if (!m_dragging) {
    // The press point: where the thumb is grabbed when the drag starts.
    if (notification->GetID() == InternNotificationID(u"NID_MOUSE_DOWN")) m_grabOffset = mouse->point;
    return 1;
  }
  const double length = TrackLength();
  if (length <= 0) return 1;
  const PointT<double> thumb = RoundedPosition(*m_thumb);
  // The move's point is relative to the thumb; adding the thumb's position puts it in the slider's
  // coordinates before projecting.
  const PointT<LONG> p = ProjectOnTrack(mouse->point.x + static_cast<LONG>(thumb.x),
                                        mouse->point.y + static_cast<LONG>(thumb.y));
  if (PointT<double>(p.x, p.y) != thumb) MoveThumbTo(p);
  // The value is the thumb's distance along the track: 100 pixels along a 200-pixel track gives
  // 0.5.
  LControl::SetValue(DistanceFromStart(RoundedPosition(*m_thumb)) / length);
  PlaceThumb();
  return 1;
}

HRESULT LSlider::OnThumbDrag(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &notification) {
  ConditionChange change;
  if (!change.Read(notification)) return 0;
  RCPtr<LControl> keepAlive(this);
  // The m_dragging checks drop a repeated start or an end without a start, so the capture
  // notifications stay paired.
  if (change.Became(ControlCondition::LeftDrag) && !m_dragging) {
    m_dragging = true;
    m_pendingValue = -1.0;
    SendNotification(LNotification::Create(u"NID_VALUE_CHANGE_CAPTURE", LHolder<bool>::Create(true)));
  } else if (change.Went(ControlCondition::LeftDrag) && m_dragging) {
    m_dragging = false;
    if (applyPendingOnRelease && m_pendingValue >= 0 && m_pendingValue <= 1) {
      // With notifyUnchangedOnRelease, a held value equal to the current one still sends
      // NID_VALUE_CHANGE, carrying the normalised and the mapped value.
      if (notifyUnchangedOnRelease && m_pendingValue == GetValue())
        SendNotification(LNotification::Create(
            u"NID_VALUE_CHANGE", LValueParam::Create(m_pendingValue, ValueFromNormalized(GetValue()))));
      LControl::SetValue(m_pendingValue);
      PlaceThumb();
    }
    m_pendingValue = -1.0;
    SendNotification(LNotification::Create(u"NID_VALUE_CHANGE_CAPTURE", LHolder<bool>::Create(false)));
  }
  return 1;
}

// --- Paging, looks and focus. ---

PointT<LONG> LSlider::PointerInSlider() const {
  RCPtr<LRootWindow> root = const_cast<LSlider *>(this)->FindRootWindow();
  if (!root) return PointT<LONG>();
  const PointT<double> origin = GetOriginInRoot();
  const RectT<double> client = GetClientArea();
  const PointT<LONG> mouse = root->GetMousePosition();
  // Root mouse position minus the slider's origin in the root and its client offset; (0, 0)
  // without a root window.
  return PointT<double>(mouse.x - origin.x - client.x, mouse.y - origin.y - client.y).Round();
}

HRESULT LSlider::OnConditionsChanged(const RCPtr<LConditionsParam> &param) {
  const DWORD before = param->previousConditions, now = param->newConditions;
  const ConditionChange change{before, now};
  // The slider's own left drag starts paging; the first idle page comes 0.3 s after it starts.
  if (change.Became(ControlCondition::LeftDrag) && IsEnabled(true) && !m_paging) {
    m_paging = true;
    RegisterForIdle();
    m_lastPageTime = Now();
    m_remainingDelay = 0.3;
  } else if (change.Went(ControlCondition::LeftDrag) && m_paging) {
    m_paging = false;
    UnregisterForIdle();
  }
  const bool enabled = (now & ControlCondition::Enabled) != 0;
  // Looks: 0 plain, 1 focused, 2 disabled. Losing the focus also ends a held arrow key.
  if (change.Went(ControlCondition::ContainsFocus)) {
    m_arrowKeys.EndOnFocusLoss(*this);
    ShowLook(enabled ? 0 : 2);
  } else if (change.Became(ControlCondition::ContainsFocus)) {
    ShowLook(1);
  }
  if ((before ^ now) & ControlCondition::Enabled) ShowLook(enabled ? ((now & ControlCondition::ContainsFocus) ? 1 : 0) : 2);
  return Base::OnConditionsChanged(param);
}

HRESULT LSlider::OnIdle() {
  // Paging pauses while the pointer is outside the slider and resumes when it returns.
  if (m_paging && IsEnabled(true) && (GetConditions() & ControlCondition::Hover)) {
    const double now = Now();
    // Elapsed time is measured, not counted per call: with idle calls every 0.05 s, paging happens
    // at 0.3 s and then every 0.1 s.
    m_remainingDelay -= now - m_lastPageTime;
    m_lastPageTime = now;
    if (m_remainingDelay <= 0) {
      m_remainingDelay = 0.1;
      PageTowards(PointerInSlider());
    }
  }
  return Base::OnIdle();
}

HRESULT LSlider::LeftClicked() {
  PageTowards(PointerInSlider());
  return Base::LeftClicked();
}

// --- Wheel and keys. ---

void LSlider::StepMapped(double delta) { SetValue(NormalizedFromValue(ValueFromNormalized(GetValue()) + delta)); }

HRESULT LSlider::OnMouseWheel(const RCPtr<LMouseWheelParam> &param) {
  if (!param) return 1;
  StepMapped(param->direction == LMouseWheelParam::kAwayFromUser ? 1 : -1);
  return S_OK;
}

HRESULT LSlider::OnMouseHWheel(const RCPtr<LMouseWheelParam> &param) {
  if (!param) return 1;
  StepMapped(param->direction == LMouseWheelParam::kRightward ? 1 : -1);
  return S_OK;
}

HRESULT LSlider::HandleArrowKey(const RCPtr<LKeyParam> &key) {
  double step = 0;
  // 1 tells both callers to pass the key on to the base.
  if (!m_arrowKeys.Take(*this, key, step)) return 1;
  if (step != 0) StepMapped(step);
  return S_OK;
}

HRESULT LSlider::OnKeyDown(const RCPtr<LKeyParam> &param) {
  if (param && HandleArrowKey(param) == S_OK) return S_OK;
  return Base::OnKeyDown(param);
}

HRESULT LSlider::RouteKey(const RCPtr<LKeyParam> &param) {
  // Arrow keys step the value on the routing path as well as in OnKeyDown.
  if (param && HandleArrowKey(param) == S_OK) return S_OK;
  return Base::RouteKey(param);
}

}  // namespace VN
