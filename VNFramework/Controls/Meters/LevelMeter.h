// A signal level shown as a bar, a peak marker and a clip light. The meter
// draws nothing itself: it sizes its part "activeOverlay" along its axis,
// moves its part "peakLo" up to the offset between "peakLo" and "peakHi",
// and sets the value of its part "clipButton" (1 lit, 0 off). The meter is
// vertical when it was taller than wide at initialisation; a vertical bar
// covers the part above the level, so it shrinks as the level rises. The
// level is the control's value.
//
// Contracts:
// - Bar: extent x level (vertical: extent x (1 - level)), rounded half away
//   from zero; below 1 pixel the bar is hidden.
// - Peak: the marker's position on the axis becomes the rounded offset x
//   peak; 0 hides it. Without "peakLo" or "peakHi" there is no marker.
// - Clip light: lit by a clip state that differs from the previous call's;
//   an unchanged state turns it off unless latching, and while latching
//   only a click on it turns it off, sending "NID_CLIPLIGHT_UNLATCHED"
//   once (a click on the unlit light sends nothing). SetClipLatch always
//   turns it off; E_FAIL without a clip button.
// - Setting the value from outside (SetValue, "INITIAL_VALUE") moves the
//   bar and hides the peak marker, keeping the clip state.
// - A layout without "activeOverlay" or "clipButton" shows nothing of that
//   part; the rest works.
// - UI thread only: a meter fed from another thread is updated by posting.
#pragma once

#include "ControlBase/Control/Control.h"
#include "ControlBase/Control/ControlWithHandler.h"

namespace VN {

class LLevelMeter : public LControlWithHandler<LLevelMeter, LControl> {
 public:
  LLevelMeter(const RCPtr<LControl> &parent, const String &name) : LControlWithHandler(parent, name) {}

  HRESULT OnValueChanged() override;
  HRESULT Initialize() override;
  HRESULT OnInitialized() override;

  virtual HRESULT SetLevelKeepClip(double level, double peak);
  // 0.
  virtual HRESULT SetLevel(double level, double peak, LONG clipState);
  virtual HRESULT SetClipLatch(bool latch);
  virtual bool IsClipLit() const;
  virtual LONG GetClipState() const { return m_clipState; }
  // Stores the state only; the light is not changed.
  virtual void SetClipState(LONG state) { m_clipState = state; }

  bool IsVertical() const { return m_vertical; }

 private:
  HRESULT OnClipButtonClick(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &);
  void ShowBar(double level);
  void ShowPeak(double peak);

  LONG m_clipState = 0;
  bool m_clipLatch = false;
  PointT<double> m_peakLoOrigin;
  PointT<double> m_peakHiOrigin;
  RCPtr<LControl> m_peakLo;
  RCPtr<LControl> m_activeOverlay;
  RCPtr<LControl> m_clipButton;
  bool m_inSetLevel = false;
  bool m_vertical = false;
};

}  // namespace VN
