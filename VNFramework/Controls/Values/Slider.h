// The slider: a thumb travelling on a straight line between the skin's
// "thumbStart" and "thumbEnd" markers (horizontal, vertical or slanted); the
// value is the thumb's distance from the start over the line's length. The
// thumb is a clone of "thumbStart" made at initialisation. It is dragged,
// paged by holding the track (a page after 0.3 s, then every 0.1 s, the
// last step landing on the pointer; a click pages once), stepped by one
// mapped unit with the arrow keys and the wheel. Default range 0 to 127.
//
// Contracts:
// - Notifications: "NID_VALUE_CHANGE" on every change (and, with both
//   release options on, at a drag's end even for an unchanged pending
//   value); "NID_VALUE_CHANGE_CAPTURE" true at a drag's start and false at
//   its end, always paired; "NID_VALUE_CHANGE_KEY_DOWN" at the first arrow
//   key-down after a release, "NID_VALUE_CHANGE_KEY_UP" at the release (or,
//   without parameter, when the focus leaves while a key is held).
// - While the thumb is dragged, values set by SetValue wait for the drag's
//   end (applied there when applyPendingOnRelease is on).
// - Markers that coincide give the track no length: a drag or a track press
//   then leaves the value as it was. Without both markers the thumb is not
//   placed and the track does nothing.
// - Looks of the slider: 0 normal, 1 containing the focus, 2 disabled.
// - UI thread only; paging runs on the root window's idle calls.
#pragma once

#include "ControlBase/Control/ControlWithHandler.h"
#include "Controls/Values/ArrowKeyPhase.h"
#include "Controls/Containers/Panel.h"

namespace VN {

class LSlider : public LControlWithHandler<LSlider, LPanel> {
 public:
  using Base = LPanel;

  LSlider(const RCPtr<LControl> &parent, const String &name);

  double SetValue(double value) override;
  HRESULT EndExtentChange() override;
  HRESULT OnConditionsChanged(const RCPtr<LConditionsParam> &param) override;
  HRESULT OnIdle() override;
  HRESULT LeftClicked() override;
  HRESULT OnMouseWheel(const RCPtr<LMouseWheelParam> &param) override;
  HRESULT OnMouseHWheel(const RCPtr<LMouseWheelParam> &param) override;
  HRESULT OnKeyDown(const RCPtr<LKeyParam> &param) override;
  HRESULT RouteKey(const RCPtr<LKeyParam> &param) override;
  // A descriptor-less child is refused (E_FAIL) unless it is "thumb", which
  // gets the thumb's descriptor cloned from "thumbStart".
  HRESULT AddChild(const RCPtr<LControl> &child, const RCPtr<LControlDescriptor> &descriptor) override;
  HRESULT Initialize() override;
  HRESULT OnInitialized() override;

  void PlaceThumb();
  // The point of the track nearest to (x, y) less the grab offset, inside
  // the box between the markers.
  PointT<LONG> ProjectOnTrack(LONG x, LONG y) const;
  // One page step towards the point, or onto it when nearer.
  void PageTowards(const PointT<LONG> &point);

  // Users set these directly.
  double pageStep = 0.1;
  bool applyPendingOnRelease = true;
  bool notifyUnchangedOnRelease = false;

  bool IsDragging() const { return m_dragging; }
  bool IsPaging() const { return m_paging; }
  const RCPtr<LControl> &GetThumb() const { return m_thumb; }

 private:
  HRESULT OnThumbMouse(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &notification);
  HRESULT OnThumbDrag(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &notification);
  HRESULT OnThumbClick(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &) { return 1; }
  // The thumb's descriptor: thumbStart's, named "thumb", with its layout's
  // anchors, relative positions and docking reset; null without thumbStart.
  RCPtr<LControlDescriptor> ThumbDescriptor() const;
  // 0 taken, 1 not an arrow key of the slider.
  HRESULT HandleArrowKey(const RCPtr<LKeyParam> &key);
  // Moves the mapped value by `delta` (clamped to the range).
  void StepMapped(double delta);
  // The track's length; 0 without both markers.
  double TrackLength() const;
  double DistanceFromStart(const PointT<double> &point) const;
  PointT<LONG> PointerInSlider() const;
  void MoveThumbTo(const PointT<LONG> &point);
  static double Now();

  RCPtr<LControl> m_thumb;
  RCPtr<LControl> m_thumbStart;
  RCPtr<LControl> m_thumbEnd;
  bool m_dragging = false;
  PointT<LONG> m_grabOffset;
  bool m_paging = false;
  double m_lastPageTime = 0;
  double m_remainingDelay = 0;
  double m_pendingValue = -1.0;
  ArrowKeyPhase m_arrowKeys;
};

}  // namespace VN
