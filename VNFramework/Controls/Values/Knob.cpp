/*
 * Turns pointer drags, the wheel and arrow keys into a normalised value and shows it as one frame
 * of a film strip of looks. Initialize reads the create parameters, and OnInitialized counts the
 * frames, finds the overlays and derives the linear full range, so the gestures rely on both
 * having run. OnConditionsChanged brackets a left drag: its start seeds the gesture points and
 * opens the capture, and OnMouseMove feeds LinearGesture or RadialGesture. The drag's end applies
 * any value that SetValue held back meanwhile.
 */
#include "Controls/Values/Knob.h"

#include <algorithm>
#include <cmath>

#include "Application/FrameworkApp.h"
#include "ControlBase/Input/InputParams.h"
#include "ControlBase/Drawing/Look.h"
#include "Controls/ConditionChange.h"
#include "ObjectBase/Holder.h"

namespace VN {

namespace {

constexpr LONG kDefaultFullRange = 128;

}  // namespace

double LKnob::NormalizeAngle(double degrees) {
  while (degrees < 0) degrees += 360;
  while (degrees >= 360) degrees -= 360;
  return degrees;
}

// --- Life cycle. ---

HRESULT LKnob::Initialize() {
  const HRESULT result = LControl::Initialize();
  if (result < 0) return result;
  const RCPtr<LStringTable> &params = GetDescriptor() ? GetDescriptor()->createParams : RCPtr<LStringTable>();
  if (params) {
    String text;
    if (params->Lookup(u"LINEAR_GESTURE_FULL_RANGE", text)) m_linearFullRange = text.ToInt();
    if (params->Lookup(u"RADIAL_GESTURE_START_ANGLE", text)) m_radialStartAngle = text.ToDouble();
    if (params->Lookup(u"RADIAL_GESTURE_END_ANGLE", text)) m_radialEndAngle = text.ToDouble();
    if (params->Lookup(u"FINE_ADJUST_MULTIPLIER", text)) m_fineAdjustMultiplier = text.ToDouble();
  }
  // Below 2 the drag's division by m_linearFullRange - 1 would be by zero or a negative count; 0
  // marks it for OnInitialized to derive.
  if (m_linearFullRange < 2) m_linearFullRange = 0;
  // Decided before normalising, so an angle of 360 given alone still selects radial mode although
  // it normalises to 0.
  m_radialMode = m_radialStartAngle != 0 || m_radialEndAngle != 0;
  m_radialStartAngle = NormalizeAngle(m_radialStartAngle);
  m_radialEndAngle = NormalizeAngle(m_radialEndAngle);
  if (m_fineAdjustMultiplier == 0) m_fineAdjustMultiplier = 0.25;
  SetValueRange(0, 127, 0);
  return result;
}

LONG LKnob::LookIfPresent(LONG index) const { return index < GetLookCount() && GetLook(index) ? index : -1; }

HRESULT LKnob::OnInitialized() {
  LControl::OnInitialized();
  // Frames run up to the first missing look; the overlays are looked for one past that gap.
  m_frameCount = 0;
  while (static_cast<LONG>(m_frameCount) < GetLookCount() && GetLook(static_cast<LONG>(m_frameCount))) ++m_frameCount;
  const LONG frames = static_cast<LONG>(m_frameCount);
  m_focusLook = LookIfPresent(frames + 1);
  if (HasFocus()) ApplyOverlay(m_focusLook, true);
  m_disabledLook = LookIfPresent(frames + 2);
  if (!IsEnabled(true)) ApplyOverlay(m_disabledLook, true);
  // A whole number of pixels per frame, at least one: past 256 frames the
  // rounding alone gives none, and the drag would divide by -1.
  if (!m_radialMode && m_linearFullRange == 0)
    m_linearFullRange =
        frames > 0 ? std::max<LONG>(1, static_cast<LONG>(std::round(128.0 / frames))) * frames : kDefaultFullRange;
  // The pivot RadialGesture measures angles around, taken once from the client area here.
  const RectT<double> client = GetClientArea();
  m_centre = PointT<LONG>(static_cast<LONG>(client.x + client.width * 0.5),
                          static_cast<LONG>(client.y + client.height * 0.5));
  OnValueChanged();
  return S_OK;
}

// --- Value and frames. ---

bool LKnob::IsDragging() const { return (GetConditions() & ControlCondition::LeftDrag) != 0; }

double LKnob::SetValue(double value) {
  if (IsDragging()) {
    // While dragging, the value waits in m_pendingValue and the current one is returned; the
    // drag's end applies it only if it lies in [0, 1], and -1 marks none.
    m_pendingValue = NumberOrZero(value);
    return GetValue();
  }
  return LControl::SetValue(value);
}

HRESULT LKnob::OnValueChanged() {
  // Example: 64 frames at value 0.5 show frame round(63 x 0.5) = 32.
  if (m_frameCount > 0) ShowLook(static_cast<LONG>(std::round((m_frameCount - 1.0) * GetValue())));
  return S_OK;
}

void LKnob::ApplyOverlay(LONG overlayLook, bool apply) {
  if (overlayLook <= 0) return;
  RCPtr<LBitmap> image;
  LONG resizeType = 0;
  if (apply) {
    const RCPtr<LLook> look = GetLook(overlayLook);
    if (!look || !look->GetClientPart()) return;
    image = look->GetClientPart()->GetBitmap();
    resizeType = look->GetClientPart()->GetResizeType();
  }
  for (LONG frame = 0; frame < static_cast<LONG>(m_frameCount); ++frame) SetLookImage(image, resizeType, false, frame);
}

// --- Drag. ---

bool LKnob::IsCtrlDown() const {
  LFrameworkApp *app = LFrameworkApp::GetRunningApplication();
  bool down = false, toggled = false;
  // A failed key-state query counts as Ctrl up.
  return app && app->GetKeyState(VK_CONTROL, down, toggled) >= 0 && down;
}

void LKnob::LinearGesture(const PointT<LONG> &p) {
  const bool ctrl = IsCtrlDown();
  // dx, dy are the step since the last point; ex, ey are the movement since the point before it,
  // which the wobble test below reads.
  double dx = p.x - m_last.x, dy = p.y - m_last.y;
  const double ex = p.x - m_prev.x, ey = p.y - m_prev.y;
  // A step mostly across the previous movement keeps only its part along it.
  if (dx > 0 && dy > 0) {
    if (ex - ey > 0 && dy > dx)
      dy = 0;
    else if (ex - ey < 0 && dx > dy)
      dx = 0;
  } else if (dx < 0 && dy < 0) {
    if (ex - ey > 0 && dy > dx)
      dx = 0;
    else if (ex - ey < 0 && dx > dy)
      dy = 0;
  }
  // Right and up both increase: with a full range of 128, moving 10 pixels right adds 10 / 127 of
  // the range.
  double delta = (dx - dy) / (m_linearFullRange - 1);
  if (ctrl) delta *= m_fineAdjustMultiplier;
  const double v = std::clamp(GetValue() + delta, 0.0, 1.0);
  // Example: range 128 gives 127 steps; with Ctrl and multiplier 0.25, 128 / 0.25 - 1 = 511 steps.
  const double steps = ctrl ? m_linearFullRange / m_fineAdjustMultiplier - 1 : m_linearFullRange - 1.0;
  // A multiplier as large as the full range leaves no fine step to land on.
  LControl::SetValue(steps > 0 ? std::round(steps * v) / steps : v);
  m_prev = m_last;
  m_last = p;
}

void LKnob::RadialGesture(const PointT<LONG> &p) {
  const double dx = p.x - m_centre.x, dy = p.y - m_centre.y;
  if (dx == 0 && dy == 0) return;
  // atan2 measures from the positive x axis with y pointing down; adding a quarter turn and
  // converting to degrees puts 0 at twelve o'clock, growing clockwise.
  double angle = NormalizeAngle((std::atan2(dy, dx) + 1.5707963267948966) * 57.29577951308232);
  const double s = m_radialStartAngle;
  double e = m_radialEndAngle;
  // Unrolls the arc so it increases: start 225, end 135 becomes 225 to 495. The pointer at twelve
  // o'clock (0) then reads as 360, giving (360 - 225) / 270 = 0.5.
  if (e <= s) e += 360;
  if (s >= angle) angle += 360;
  if (angle >= s && angle <= e) {
    const double value = (angle - s) / (e - s);
    if (value >= 0 && value <= 1) LControl::SetValue(value);
    return;
  }
  // In the dead zone the gap's midpoint decides: with the arc above, the gap runs 495 to 585, so
  // an angle up to 540 snaps to 1 and beyond it to 0.
  LControl::SetValue(angle <= e + (s + 360 - e) * 0.5 ? 1.0 : 0.0);
}

HRESULT LKnob::OnLeftButtonDown(const RCPtr<LMouseButtonParam> &param) {
  // Kept for OnConditionsChanged, which seeds the gesture from it once the drag begins.
  if (param) m_pressPoint = param->point;
  return LControl::OnLeftButtonDown(param);
}

HRESULT LKnob::OnMouseMove(const RCPtr<LPointWithModifiersParam> &param) {
  if (param && IsDragging()) {
    if (m_radialMode)
      RadialGesture(param->point);
    else
      LinearGesture(param->point);
  }
  return LControl::OnMouseMove(param);
}

HRESULT LKnob::OnConditionsChanged(const RCPtr<LConditionsParam> &param) {
  const ConditionChange change{param->previousConditions, param->newConditions};
  // The notifications below may run listeners that release this control; the reference keeps it
  // alive until the method returns.
  RCPtr<LControl> keepAlive(this);
  if (change.Became(ControlCondition::LeftDrag)) {
    m_last = m_prev = m_pressPoint;
    if (m_radialMode) RadialGesture(m_pressPoint);
    m_pendingValue = -1.0;
    SendNotification(LNotification::Create(u"NID_VALUE_CHANGE_CAPTURE", LHolder<bool>::Create(true)));
  } else if (change.Went(ControlCondition::LeftDrag)) {
    if (m_pendingValue >= 0 && m_pendingValue <= 1) LControl::SetValue(m_pendingValue);
    m_pendingValue = -1.0;
    SendNotification(LNotification::Create(u"NID_VALUE_CHANGE_CAPTURE", LHolder<bool>::Create(false)));
  } else if (change.Went(ControlCondition::HasFocus)) {
    m_arrowKeys.EndOnFocusLoss(*this);
  }
  // Overlays follow every change of focus or enablement, not only the drag transitions above.
  if ((change.before ^ change.now) & ControlCondition::HasFocus)
    ApplyOverlay(m_focusLook, (change.now & ControlCondition::HasFocus) != 0);
  if ((change.before ^ change.now) & ControlCondition::Enabled)
    ApplyOverlay(m_disabledLook, (change.now & ControlCondition::Enabled) == 0);
  return LControl::OnConditionsChanged(param);
}

// --- Wheel and keys. ---

void LKnob::StepMapped(double delta) { SetValue(NormalizedFromValue(ValueFromNormalized(GetValue()) + delta)); }

HRESULT LKnob::OnMouseWheel(const RCPtr<LMouseWheelParam> &param) {
  if (!param) return 1;
  // Away from the user steps up one mapped unit and towards the user steps down; SetValue holds
  // the result back during a drag.
  StepMapped(param->direction == LMouseWheelParam::kAwayFromUser ? 1 : -1);
  return S_OK;
}

HRESULT LKnob::OnMouseHWheel(const RCPtr<LMouseWheelParam> &param) {
  if (!param) return 1;
  StepMapped(param->direction == LMouseWheelParam::kRightward ? 1 : -1);
  return S_OK;
}

HRESULT LKnob::OnKeyDown(const RCPtr<LKeyParam> &param) {
  double step = 0;
  // Releasing an arrow key yields step 0: it only ends the phase and still returns S_OK.
  if (!param || !m_arrowKeys.Take(*this, param, step)) return LControl::OnKeyDown(param);
  if (step != 0) StepMapped(step);
  return S_OK;
}

}  // namespace VN
