// The scroll bar: a value control whose normalised value is the position of
// a thumb in a channel. The value changes by dragging the thumb, by holding
// the channel before or after the thumb (a page at once, the next after
// 0.4 s, then every 0.2 s while the pointer stays in that zone), by the
// "dec" and "inc" buttons (a line per auto-repeat notification) and by the
// arrow, page, Home and End keys its parent passes on as "NID_SIBLING_KEY".
// It knows nothing of what it scrolls: users read "NID_VALUE_CHANGE" and set
// the steps and the thumb's share of the channel.
//
// Contracts:
// - Parts, all optional and found by name in Initialize: "channel" (a
//   child), "thumb" (a child of the channel), "dec" and "inc" (children).
//   Without channel or thumb the bar works by its buttons and keys only.
// - The thumb is placed through its placement record (absolute position and
//   size along the bar's axis), so the layout engine moves it.
// - A channel not longer than the thumb gives the thumb no room: it rests at
//   the channel start, its length stays the minimum, and a drag leaves the
//   value as it was (buttons, keys and code still set it within [0, 1]).
// - While the thumb is dragged, values set by SetValue are kept aside; the
//   last one applies when the drag ends.
// - Paging registers for idle once per press and unregisters at its end.
// - UI thread only.
#pragma once

#include "ControlBase/Control/Control.h"
#include "ControlBase/Control/ControlWithHandler.h"

namespace VN {

class LScrollbar : public LControlWithHandler<LScrollbar, LControl> {
 public:
  // The bits of SetKeyMask.
  enum KeyBit : BYTE {
    kKeyUp = 0x01,
    kKeyDown = 0x02,
    kKeyLeft = 0x04,
    kKeyRight = 0x08,
    kKeyPageUp = 0x10,
    kKeyPageDown = 0x20,
    kKeyHome = 0x40,
    kKeyEnd = 0x80,
  };

  LScrollbar(const RCPtr<LControl> &parent, const String &name);

  // While the thumb is dragged: kept as the pending value, the current one
  // returned. Else clamped, stored (announced when it changed), the thumb
  // placed.
  double SetValue(double value) override;
  // Keeps the mapped value across the change; E_INVALIDARG (range kept) as
  // the base.
  HRESULT SetValueRange(double minimum, double maximum, LONG mode) override;
  // Measures the channel again and sizes and places the thumb.
  HRESULT EndExtentChange() override;
  HRESULT OnIdle() override;
  HRESULT Initialize() override;
  HRESULT OnInitialized() override;

  void PlaceThumb();
  // Thumb length from the fraction, at least the minimum; then PlaceThumb.
  void UpdateThumbLength();
  // The value from the thumb's position (no pending value), then PlaceThumb.
  void ValueFromThumb();
  // A point of the channel's client area: 1 before the thumb, 2 after it,
  // 0 on it or outside.
  LONG HitZone(const PointT<LONG> &point) const;
  // The low byte is stored; E_INVALIDARG when the mask does not fit a byte.
  HRESULT SetKeyMask(DWORD mask);
  void ShowPagingOverlay();
  void HidePagingOverlay();

  bool IsVertical() const { return m_vertical; }
  double GetLineStep() const { return m_lineStep; }
  void SetLineStep(double step) { m_lineStep = step; }
  double GetPageStep() const { return m_pageStep; }
  void SetPageStep(double step) { m_pageStep = step; }
  double GetThumbFraction() const { return m_thumbFraction; }
  void SetThumbFraction(double fraction) { m_thumbFraction = fraction; }
  double GetThumbLength() const { return m_thumbLength; }
  double GetChannelEnd() const { return m_channelEnd; }
  // 0 none, 1 towards 0, 2 towards 1.
  LONG GetPagingState() const { return m_pagingState; }
  bool IsDragging() const { return m_dragging; }
  BYTE GetKeyMask() const { return m_keyMask; }
  const RCPtr<LControl> &GetThumb() const { return m_thumb; }

 private:
  HRESULT OnChannelPress(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &notification);
  HRESULT OnChannelHover(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &notification);
  HRESULT OnThumbMove(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &notification);
  HRESULT OnThumbDrag(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &notification);
  HRESULT OnLineStep(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &);
  HRESULT OnKey(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &notification);

  // The thumb's position along the axis, in the channel's client area.
  double ThumbPosition() const;
  // The room the thumb travels in; not above 0 when it has none.
  double ThumbSpan() const { return m_channelEnd - m_channelStart - m_thumbLength; }
  // The root window's pointer in the channel's client area.
  PointT<LONG> PointerInChannel() const;
  bool PointerInPagingZone() const;
  void PageStep();
  static double Now();

  bool m_vertical = true;
  RCPtr<LControl> m_channel;
  RCPtr<LControl> m_thumb;
  RCPtr<LControl> m_dec;
  RCPtr<LControl> m_inc;
  double m_lineStep = 0.02;
  double m_pageStep = 0.2;
  double m_thumbFraction = 0.1;
  double m_minThumbLength = 10.0;
  double m_thumbLength = 0;
  double m_channelStart = 0;
  double m_channelEnd = 0;
  double m_channelOffset = 0;
  bool m_dragging = false;
  PointT<LONG> m_grabOffset;
  LONG m_pagingState = 0;
  double m_repeatInterval = 0.2;
  double m_initialDelay = 0.4;
  double m_lastPageTime = 0;
  double m_remainingDelay = 0;
  double m_pendingValue = -1.0;
  BYTE m_keyMask = 0;
};

}  // namespace VN
