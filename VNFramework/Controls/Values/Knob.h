// The rotary value control, drawn as a film strip: looks 0 .. N-1 are its
// frames (N = the looks before the first empty look entry), the value
// showing frame round((N - 1) x value). A look at N + 1 is the focus
// overlay, one at N + 2 the disabled overlay: an overlay's image goes into
// the image part of every frame while it applies. Range 0 to 127.
//
// Turning it:
// - Linear drag (no angle given): moving right or up turns it up; a pointer
//   travel of linearFullRange pixels (x minus y) covers the range, which
//   lands on linearFullRange - 1 equal steps. Ctrl (the application's key
//   state) multiplies the speed by fineAdjustMultiplier (0.25 unless
//   "FINE_ADJUST_MULTIPLIER" says) and refines the steps alike. A step
//   that is mostly down after a movement to the right counts only its
//   rightward part (and mirrored), so a wobbly drag does not turn back.
// - Radial drag ("RADIAL_GESTURE_START_ANGLE" / "..._END_ANGLE", degrees
//   clockwise from twelve o'clock, read into [0, 360)): the pointer's angle
//   around the centre sets the value between the two; in the dead zone
//   between end and start it snaps to the nearer end.
// - Arrow keys (no modifiers) and the wheel step one mapped unit.
//
// Contracts:
// - Notifications as the slider's: "NID_VALUE_CHANGE", the capture pair
//   "NID_VALUE_CHANGE_CAPTURE" true/false around every drag, and
//   "NID_VALUE_CHANGE_KEY_DOWN"/"..._KEY_UP" around a held arrow key (the
//   key-up without parameter when the focus leaves during the hold).
// - A value set while dragging waits for the drag's end and applies there.
// - Create parameters that are not numbers read as 0. A full range below 2
//   ("LINEAR_GESTURE_FULL_RANGE") would leave no step: it is computed as
//   without the parameter.
// - Decided: without frame looks the knob shows nothing, takes the full
//   range of 128 pixels and keeps its value in [0, 1].
// - UI thread only.
#pragma once

#include "ControlBase/Control/Control.h"
#include "Controls/Values/ArrowKeyPhase.h"

namespace VN {

class LKnob : public LControl {
 public:
  LKnob(const RCPtr<LControl> &parent, const String &name) : LControl(parent, name) {}

  double SetValue(double value) override;
  HRESULT OnValueChanged() override;
  HRESULT OnConditionsChanged(const RCPtr<LConditionsParam> &param) override;
  HRESULT OnLeftButtonDown(const RCPtr<LMouseButtonParam> &param) override;
  HRESULT OnMouseMove(const RCPtr<LPointWithModifiersParam> &param) override;
  HRESULT OnMouseWheel(const RCPtr<LMouseWheelParam> &param) override;
  HRESULT OnMouseHWheel(const RCPtr<LMouseWheelParam> &param) override;
  HRESULT OnKeyDown(const RCPtr<LKeyParam> &param) override;
  HRESULT Initialize() override;
  HRESULT OnInitialized() override;

  // Into [0, 360).
  static double NormalizeAngle(double degrees);

  bool IsRadial() const { return m_radialMode; }
  LONG GetLinearFullRange() const { return m_linearFullRange; }
  double GetRadialStartAngle() const { return m_radialStartAngle; }
  double GetRadialEndAngle() const { return m_radialEndAngle; }
  double GetFineAdjustMultiplier() const { return m_fineAdjustMultiplier; }
  ULONG GetFrameCount() const { return m_frameCount; }

 private:
  void LinearGesture(const PointT<LONG> &p);
  void RadialGesture(const PointT<LONG> &p);
  bool IsDragging() const;
  bool IsCtrlDown() const;
  void StepMapped(double delta);
  // The overlay look's image into every frame, or none.
  void ApplyOverlay(LONG overlayLook, bool apply);
  // `index` when such a look exists, else -1.
  LONG LookIfPresent(LONG index) const;

  bool m_radialMode = false;
  LONG m_linearFullRange = 0;
  double m_radialStartAngle = 0;
  double m_radialEndAngle = 0;
  double m_fineAdjustMultiplier = 0;
  ULONG m_frameCount = 0;
  PointT<LONG> m_last;
  PointT<LONG> m_prev;
  PointT<LONG> m_centre;
  PointT<LONG> m_pressPoint;
  double m_pendingValue = -1.0;
  LONG m_focusLook = -1;
  LONG m_disabledLook = -1;
  ArrowKeyPhase m_arrowKeys;
};

}  // namespace VN
