// The framework's button: push, toggle ("AUTO_VALUE_SET"), radio
// ("IS_RADIO") and auto-repeat button in one class, and the part other
// controls build on (thumbs, arrows, check boxes). Its whole appearance is
// one of 14 looks chosen from its state:
//
//   off: 0 normal, 1 hovered, 2 pressed, 3..5 the same focused, 6 disabled
//   on:  7 normal, 8 hovered, 9 pressed, 10..12 the same focused, 13 disabled
//
// Contracts:
// - On means value >= 0.5. A toggle button's click flips the value; a radio
//   button's click sets it to 1, and a radio button turned on turns every
//   other radio button of its parent off.
// - Pressed means captured with the left button held (pressed or dragging)
//   and the pointer over the button; outside, it shows hovered, or pressed
//   when kept pressed while dragged.
// - An auto-repeat button sends "NID_BUTTON_AUTOREPEAT" at the press, after
//   the repeat delay and then every repeat interval of the application
//   clock, counted only at idle calls while the pointer is over it.
// - Enter and "NID_SIMULATE_CLICK" (ignored while disabled) show the
//   pressed look for 0.15 s and then click; a second one while a click is
//   pending completes the first at once.
// - A click-through button is never hit and keeps the look it was given;
//   a look index beyond the look list keeps the current look.
// - UI thread only; all timing runs on the root window's idle calls.
#pragma once

#include "ControlBase/Control/Control.h"
#include "ControlBase/Control/ControlWithHandler.h"

namespace VN {

class LButton : public LControlWithHandler<LButton, LControl> {
 public:
  LButton(const RCPtr<LControl> &parent, const String &name) : LControlWithHandler(parent, name) {}

  HRESULT OnValueChanged() override;
  HRESULT OnConditionsChanged(const RCPtr<LConditionsParam> &param) override;
  HRESULT SetEnabled(bool enabled) override;
  HRESULT LeftClicked() override;
  bool HitTest(const PointT<LONG> &point) override;
  HRESULT OnKeyDown(const RCPtr<LKeyParam> &param) override;
  HRESULT OnIdle() override;
  HRESULT Initialize() override;

  void SetAutoRepeat(bool autoRepeat);
  // Seconds between repeats and before the first one.
  void SetAutoRepeatTiming(double interval, double firstDelay);
  void SetAutoValueSet(bool autoValueSet) { m_autoValueSet = autoValueSet; }
  // As the "IS_RADIO" setting does.
  void SetRadio(bool radio) { m_isRadio = radio; }
  void SetClickThrough(bool clickThrough) { m_clickThrough = clickThrough; }
  void SetKeepPressedWhileDragged(bool keep) { m_keepPressedWhileDragged = keep; }
  bool IsRadio() const { return m_isRadio; }
  bool IsAutoValueSet() const { return m_autoValueSet; }
  bool IsRepeating() const { return m_repeating; }
  bool IsClickPending() const { return m_clickPending; }

  // Shows the pressed look now and clicks after the click duration.
  void SimulateClick();
  // Shows the look of the current state.
  void UpdateLook();

 private:
  HRESULT OnSimulateClickNotification(const RCPtr<LNotificationDistributor> &sender,
                                      const RCPtr<LNotification> &notification);
  // Sends "NID_BUTTON_AUTOREPEAT" for an auto-repeat button, then clicks.
  void CompleteClick();
  void ReleaseIdleUnlessBusy();
  // Whether the create parameter is present, and then its lower-cased text
  // "true".
  bool ReadFlag(const WCHAR *id, bool &flag) const;
  static double Now();

  bool m_autoValueSet = false;
  bool m_isRadio = false;
  bool m_autoRepeat = false;
  bool m_clickThrough = false;
  bool m_repeating = false;
  bool m_keepPressedWhileDragged = false;
  double m_repeatInterval = 0.1;
  double m_repeatDelay = 0.3;
  double m_repeatLastTime = 0;
  double m_repeatCountdown = 0;
  double m_clickDuration = 0.15;
  double m_clickStart = 0;
  bool m_clickPending = false;
};

}  // namespace VN
