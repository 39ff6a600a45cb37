/*
 * Implements the button's state-to-look mapping, click values, radio groups and timing on top of
 * LControl. Initialize reads the "AUTO_VALUE_SET" and "IS_RADIO" create parameters, and every
 * state change funnels into UpdateLook. Simulated clicks and auto-repeat both work through idle
 * registration, which OnIdle advances on the application clock from Now(). m_clickPending and
 * m_repeating share that one registration, so each path unregisters only when the other is not
 * active.
 */
#include "Controls/Buttons/Button.h"

#include "Application/FrameworkApp.h"
#include "ControlBase/Input/InputParams.h"
#include "ControlBase/Input/KeyCode.h"

namespace VN {

namespace {

// OnKeyDown compares the whole code to this value, so Enter held with any modifier bit in the code
// does not match.
constexpr DWORD kEnterKey = KeyCode::kKeyDown | (VK_RETURN << KeyCode::kVirtualKeyShift);
// Look offsets: an on button adds 7 and a focused one adds 3; for example, on, focused and hovered
// gives 1 + 7 + 3 = 11.
constexpr LONG kOnLookOffset = 7;
constexpr LONG kFocusLookOffset = 3;

// True only on the change that sets the bit, so later notifications that keep it set do not
// retrigger.
bool CameOn(const LConditionsParam &param, DWORD bit) {
  return (param.newConditions & bit) && !(param.previousConditions & bit);
}

bool WentOff(const LConditionsParam &param, DWORD bit) {
  return !(param.newConditions & bit) && (param.previousConditions & bit);
}

}  // namespace

// Returns 0 while no application is running.
double LButton::Now() {
  LFrameworkApp *application = LFrameworkApp::GetRunningApplication();
  return application ? application->GetElapsedSeconds() : 0;
}

// A missing descriptor, create-parameter table or entry leaves `flag` untouched. Any present value
// other than "true" in any letter case clears it.
bool LButton::ReadFlag(const WCHAR *id, bool &flag) const {
  const RCPtr<LControlDescriptor> &descriptor = GetDescriptor();
  String value;
  if (!descriptor || !descriptor->createParams || !descriptor->createParams->Lookup(id, value)) return false;
  flag = value.ToLower() == String(u"true");
  return true;
}

// A base failure returns before any handler exists. A runtime_error while reading the flags
// returns the base's non-negative result, and the flags may then be only partly read.
HRESULT LButton::Initialize() {
  const HRESULT result = LControl::Initialize();
  if (result < 0) return result;
  OwnHandler &handler = CreateOwnHandler();
  const HRESULT added = handler.AddCallback(&LButton::OnSimulateClickNotification, u"NID_SIMULATE_CLICK");
  if (added < 0) ThrowFailedResult(added, "VN::LButton::Initialize", "Controls\\Button", 52);
  try {
    ReadFlag(u"AUTO_VALUE_SET", m_autoValueSet);
    ReadFlag(u"IS_RADIO", m_isRadio);
  } catch (const std::runtime_error &) {
    return result;
  }
  return S_OK;
}

void LButton::SetAutoRepeat(bool autoRepeat) {
  m_autoRepeat = autoRepeat;
  m_repeating = false;
}

void LButton::SetAutoRepeatTiming(double interval, double firstDelay) {
  m_repeatInterval = interval;
  m_repeatDelay = firstDelay;
}

void LButton::UpdateLook() {
  // While a click is pending, the pressed look that SimulateClick set stays up. A click-through
  // button keeps whatever look its owner showed.
  if (m_clickThrough || m_clickPending) return;
  const bool on = GetValue() >= 0.5;
  // Disabled looks ignore focus and hover: 6 off, 13 on.
  if (!IsEnabled(true)) {
    ShowLook(on ? 13 : 6);
    return;
  }
  // Held: captured with the left button down, before and after the press
  // turned into a drag.
  const DWORD conditions = GetConditions();
  const bool mouseOver = (conditions & ControlCondition::MouseOver) != 0;
  const bool held = IsCaptured() && (conditions & (ControlCondition::LeftPressed | ControlCondition::LeftDrag));
  LONG index;
  // Captured with the left button held and the pointer outside gives 1, or 2 when kept pressed.
  // While captured without a held button, hover shows 0.
  if (held)
    index = mouseOver || m_keepPressedWhileDragged ? 2 : 1;
  else
    index = mouseOver && !IsCaptured() ? 1 : 0;
  if (on) index += kOnLookOffset;
  if (HasFocus()) index += kFocusLookOffset;
  ShowLook(index);
}

HRESULT LButton::LeftClicked() {
  if (!m_autoValueSet) return S_OK;
  // A radio button is always set to 1. A toggle flips around 0.5, so 0.7 becomes 0.
  if (m_isRadio || GetValue() < 0.5)
    SetValue(1.0);
  else
    SetValue(0.0);
  return S_OK;
}

HRESULT LButton::OnValueChanged() {
  const RCPtr<LControl> &parent = GetParent();
  if (m_isRadio && GetValue() >= 0.5 && parent) {
    // Holds its own reference to the parent for the length of the loop. Each sibling's SetValue(0)
    // re-enters OnValueChanged, but that call skips this branch because its value is below 0.5.
    RCPtr<LControl> keepParent(parent);
    for (LONG k = keepParent->GetChildren().GetCount() - 1; k >= 0; --k) {
      RCPtr<LControl> child = keepParent->GetChildren().GetAt(k, kInsertionOrder);
      auto *sibling = dynamic_cast<LButton *>(child.Get());
      if (sibling && sibling != this && sibling->m_isRadio) sibling->SetValue(0.0);
    }
  }
  UpdateLook();
  return S_OK;
}

HRESULT LButton::SetEnabled(bool enabled) {
  const HRESULT result = LControl::SetEnabled(enabled);
  // Refreshes the look at once so the disabled looks appear without waiting for another event.
  UpdateLook();
  return result;
}

bool LButton::HitTest(const PointT<LONG> &point) { return !m_clickThrough && LControl::HitTest(point); }

HRESULT LButton::OnConditionsChanged(const RCPtr<LConditionsParam> &param) {
  // Only the first matching branch runs per change. Hover coming on resets the last time, because
  // OnIdle counts down only while the pointer is over the button.
  if (m_autoRepeat && CameOn(*param, ControlCondition::Hover)) {
    // Time spent outside does not count towards the next repeat.
    m_repeatLastTime = Now();
  } else if (CameOn(*param, ControlCondition::LeftPressed)) {
    // The press registers for idle, starts the countdown at the first delay and sends the first
    // repeat at once.
    if (m_autoRepeat && IsEnabled(true) && !m_repeating) {
      m_repeating = true;
      RegisterForIdle();
      m_repeatLastTime = Now();
      m_repeatCountdown = m_repeatDelay;
      SendNotification(LNotification::Create(u"NID_BUTTON_AUTOREPEAT"));
    }
  } else if (WentOff(*param, ControlCondition::Capture)) {
    if (m_autoRepeat && m_repeating) {
      m_repeating = false;
      // The idle registration stays while a simulated click still needs it.
      if (!m_clickPending) UnregisterForIdle();
    }
  }
  UpdateLook();
  return S_OK;
}

HRESULT LButton::OnKeyDown(const RCPtr<LKeyParam> &param) {
  // A null parameter or any other key returns 1.
  if (!param || param->keyCode.code != kEnterKey) return 1;
  SimulateClick();
  return S_OK;
}

HRESULT LButton::OnSimulateClickNotification(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &) {
  if (IsEnabled(true)) SimulateClick();
  // Returns 1 whether or not the click was started.
  return 1;
}

void LButton::CompleteClick() {
  if (m_autoRepeat) SendNotification(LNotification::Create(u"NID_BUTTON_AUTOREPEAT"));
  OnLeftClick();
}

void LButton::ReleaseIdleUnlessBusy() {
  if (!m_repeating) UnregisterForIdle();
}

// keepAlive holds a reference while CompleteClick runs the earlier click's listeners. A second
// call while pending completes that click and restarts the timer, registering for idle only once.
void LButton::SimulateClick() {
  RCPtr<LControl> keepAlive(this);
  if (m_clickPending) {
    CompleteClick();
  } else {
    RegisterForIdle();
  }
  m_clickPending = true;
  SetFocus(true);
  m_clickStart = Now();
  // Sets the pressed look directly without the focus offset, because UpdateLook returns early
  // while a click is pending.
  ShowLook(GetValue() >= 0.5 ? 9 : 2);
  InvalidateRect(RectT<double>(0, 0, GetRect().width, GetRect().height), ClipsToParent());
}

HRESULT LButton::OnIdle() {
  RCPtr<LControl> keepAlive(this);
  const double now = Now();
  // With the click started at 1.0, an idle call at 1.149 waits and one at 1.151 clicks. The
  // pending flag is cleared before UpdateLook, since UpdateLook returns early while it is set.
  if (m_clickPending && now - m_clickStart >= m_clickDuration) {
    m_clickPending = false;
    ReleaseIdleUnlessBusy();
    m_clickStart = 0;
    UpdateLook();
    CompleteClick();
  }
  if (m_repeating && (GetConditions() & ControlCondition::MouseOver) && IsEnabled(true)) {
    // The countdown loses the time since the last counted idle call. Once due it restarts at the
    // full interval, so an overshoot is not carried over.
    m_repeatCountdown -= now - m_repeatLastTime;
    m_repeatLastTime = now;
    if (m_repeatCountdown <= 0) {
      m_repeatCountdown = m_repeatInterval;
      SendNotification(LNotification::Create(u"NID_BUTTON_AUTOREPEAT"));
    }
  }
  return S_OK;
}

}  // namespace VN
