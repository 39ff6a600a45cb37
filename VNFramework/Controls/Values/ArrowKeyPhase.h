// The arrow keys of the value controls (slider, knob): Up and Right step
// the value +1 mapped unit, Left and Down -1, only without modifiers. A
// hold is a phase: its first key-down sends "NID_VALUE_CHANGE_KEY_DOWN"
// with the key, the release "NID_VALUE_CHANGE_KEY_UP" with the key, and the
// focus leaving during a hold "NID_VALUE_CHANGE_KEY_UP" without parameter,
// each from the control's distributor.
#pragma once

#include "ControlBase/Control/Control.h"
#include "ControlBase/Input/InputParams.h"
#include "ControlBase/Input/KeyCode.h"

namespace VN {

class ArrowKeyPhase {
 public:
  // False for any other key (nothing sent). For an arrow key, true with
  // `step` +1 or -1 for a key-down (after the phase's first notification)
  // and 0 for the release.
  bool Take(LControl &control, const RCPtr<LKeyParam> &key, double &step) {
    const DWORD code = key->keyCode.code;
    const UINT virtualKey = KeyCode::GetVirtualKey(code);
    if (virtualKey < VK_LEFT || virtualKey > VK_DOWN || (code & ~(KeyCode::kVirtualKeyMask | KeyCode::kKeyDown)) != 0)
      return false;
    RCPtr<LControl> keepAlive(&control);
    step = 0;
    if (code & KeyCode::kKeyDown) {
      if (!m_held) {
        m_held = true;
        control.SendNotification(LNotification::Create(u"NID_VALUE_CHANGE_KEY_DOWN", key));
      }
      step = virtualKey == VK_RIGHT || virtualKey == VK_UP ? 1 : -1;
    } else {
      m_held = false;
      control.SendNotification(LNotification::Create(u"NID_VALUE_CHANGE_KEY_UP", key));
    }
    return true;
  }

  // The focus left: ends a hold.
  void EndOnFocusLoss(LControl &control) {
    if (!m_held) return;
    m_held = false;
    RCPtr<LControl> keepAlive(&control);
    control.SendNotification(LNotification::Create(u"NID_VALUE_CHANGE_KEY_UP"));
  }

 private:
  bool m_held = false;
};

}  // namespace VN
