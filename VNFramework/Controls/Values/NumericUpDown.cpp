/*
 * Keeps a number entry's text box and its two stepping buttons in step with the panel's value.
 * Initialize finds the three named parts and subscribes to the box's validation and the buttons'
 * auto-repeat. Button repeats and examined text change the value through SetValue. Every value
 * change rewrites the text and revalidates it, so OnTextValidating also runs for text the control
 * wrote itself.
 */
#include "Controls/Values/NumericUpDown.h"

#include <algorithm>

#include "ControlBase/Input/InputParams.h"

namespace VN {

namespace {

// Exact codes: only an unmodified key-down matches, so releases and modified arrows are not routed
// to the buttons.
constexpr DWORD kUpArrowKey = KeyCode::kKeyDown | (VK_UP << KeyCode::kVirtualKeyShift);
constexpr DWORD kDownArrowKey = KeyCode::kKeyDown | (VK_DOWN << KeyCode::kVirtualKeyShift);
constexpr const WCHAR *kValidating = u"NID_TEXTBOX_VALIDATING";
constexpr const WCHAR *kValidated = u"NID_TEXTBOX_VALIDATED";
constexpr const WCHAR *kAutoRepeat = u"NID_BUTTON_AUTOREPEAT";

template <class T>
RCPtr<T> FindUpDownPart(const LControl &owner, const char16_t *name) {
  // Null when no child has that name or the child is not a T.
  return RCPtr<T>(dynamic_cast<T *>(owner.FindChildControl(LControl::String(name)).Get()));
}

}  // namespace

LControl::String LNumericUpDown::FormatValue() const {
  String format(u"%0.0f");
  if (m_decimals != 0) {
    String places;
    // With 2 decimals the format becomes "%0.2f", so 3.14159 shows as "3.14"; 0 decimals keeps
    // "%0.0f".
    places.Format(u"%df", m_decimals);
    format = String(u"%0.") + places;
  }
  String text;
  text.Format(format.GetChars(), ValueFromNormalized(GetValue()));
  return text;
}

void LNumericUpDown::UpdateAllowedCharacters() {
  if (!m_textBox) return;
  StringW filter(u"0123456789");
  if (m_decimals > 0) filter.AppendChar(u'.');
  // '-' is admitted only when the mapped value at normalised 0 is negative.
  if (ValueFromNormalized(0) < 0) filter.AppendChar(u'-');
  m_textBox->charFilter = filter;
  m_textBox->charFilterAllows = 1;
}

HRESULT LNumericUpDown::Initialize() {
  const HRESULT result = LPanel::Initialize();
  m_textBox = FindUpDownPart<LTextBox>(*this, u"textBox");
  m_buttonUp = FindUpDownPart<LButton>(*this, u"buttonUp");
  m_buttonDown = FindUpDownPart<LButton>(*this, u"buttonDown");
  if (!HasParts()) return result;
  m_buttonUp->SetAutoRepeat(true);
  m_buttonDown->SetAutoRepeat(true);
  UpdateAllowedCharacters();
  m_textBox->SetText(FormatValue());
  OwnHandler &handler = CreateOwnHandler();
  const RCPtr<LNotificationDistributor> textBox(m_textBox);
  // If either validation registration fails, neither button is subscribed; the down button is
  // registered only after the up one succeeded.
  if (handler.Register(&LNumericUpDown::OnTextValidating, textBox, kValidating) < 0 ||
      handler.Register(&LNumericUpDown::OnTextValidated, textBox, kValidated) < 0)
    return result;
  if (handler.Register(&LNumericUpDown::OnButtonAutoRepeat, RCPtr<LNotificationDistributor>(m_buttonUp), kAutoRepeat) >=
      0)
    handler.Register(&LNumericUpDown::OnButtonAutoRepeat, RCPtr<LNotificationDistributor>(m_buttonDown), kAutoRepeat);
  return result;
}

HRESULT LNumericUpDown::OnInitialized() {
  const HRESULT result = LPanel::OnInitialized();
  SetFocusable(false);
  if (m_buttonUp) m_buttonUp->SetFocusable(true);
  if (m_buttonDown) m_buttonDown->SetFocusable(true);
  return result;
}

HRESULT LNumericUpDown::SetText(const String &text) {
  SetValue(NormalizedFromValue(text.ToDouble()));
  return S_OK;
}

HRESULT LNumericUpDown::SetValueRange(double minimum, double maximum, LONG mode) {
  const HRESULT result = LPanel::SetValueRange(minimum, maximum, mode);
  if (result < 0) return result;
  // A new range can move the minimum across 0 or change the mapped value, so the filter and the
  // text are refreshed.
  UpdateAllowedCharacters();
  if (m_textBox) m_textBox->SetText(FormatValue());
  return S_OK;
}

HRESULT LNumericUpDown::OnValueChanged() {
  const HRESULT result = LPanel::OnValueChanged();
  if (!HasParts()) return result;
  RCPtr<LControl> keepAlive(this);
  m_textBox->SetText(FormatValue());
  // Validate sends the validation pair for the new text, so the up-down's listeners hear each
  // value change through them.
  m_textBox->Validate();
  return result;
}

HRESULT LNumericUpDown::RouteKey(const RCPtr<LKeyParam> &param) {
  if (!param) return E_INVALIDARG;
  const DWORD code = param->keyCode.code;
  // Up clicks buttonUp and Down clicks buttonDown; any other key returns 1 without reaching the
  // base routing.
  const RCPtr<LButton> &button = code == kUpArrowKey ? m_buttonUp : code == kDownArrowKey ? m_buttonDown : nullptr;
  if (!button) return 1;
  SendNotificationTo(RCPtr<LNotificationReceiver>(button), u"NID_SIMULATE_CLICK", RCPtr<LRefCountedObject>());
  return S_OK;
}

HRESULT LNumericUpDown::OnButtonAutoRepeat(const RCPtr<LNotificationDistributor> &sender,
                                           const RCPtr<LNotification> &) {
  const LControl *button = dynamic_cast<LControl *>(sender.Get());
  double step = 0;
  // Steps are in mapped units: at 10 with step 0.5, one repeat of buttonDown gives 9.5.
  if (button && button == m_buttonUp.Get()) step = m_step;
  if (button && button == m_buttonDown.Get()) step = -m_step;
  if (step == 0) return 1;
  SetValue(NormalizedFromValue(ValueFromNormalized(GetValue()) + step));
  return 1;
}

HRESULT LNumericUpDown::OnTextValidating(const RCPtr<LNotificationDistributor> &,
                                         const RCPtr<LNotification> &notification) {
  RCPtr<LControl> keepAlive(this);
  const RCPtr<LRefCountedObject> &param = notification->GetParameter();
  // Forwarded first, so the up-down's listeners may reject or rewrite the text before it is
  // examined.
  SendNotification(LNotification::Create(kValidating, param));
  auto *validation = dynamic_cast<LTextValidationParams *>(param.Get());
  if (!validation || !validation->accept) return 1;
  const double minimum = ValueFromNormalized(0);
  const double maximum = ValueFromNormalized(1);
  // The bounds are ordered, so a range whose mapped 1 lies below its mapped 0 still clamps.
  const double clamped =
      std::clamp(NumberOrZero(validation->text.ToDouble()), std::min(minimum, maximum), std::max(minimum, maximum));
  const double current = ValueFromNormalized(GetValue());
  // Over 0 to 100 with the value at 50: "050" stays as typed, "150" sets 100 and becomes "100",
  // and "100" typed while the value is already 100 is rewritten.
  if (current == clamped) {
    // Text that names an inner value stays as typed; at a bound it is rewritten.
    if (current != minimum && current != maximum) return 1;
  } else {
    SetValue(NormalizedFromValue(clamped));
  }
  validation->text = FormatValue();
  validation->accept = true;
  return 1;
}

HRESULT LNumericUpDown::OnTextValidated(const RCPtr<LNotificationDistributor> &,
                                        const RCPtr<LNotification> &notification) {
  // Only forwards; the up-down does nothing else once the box has taken the text.
  SendNotification(LNotification::Create(kValidated, notification->GetParameter()));
  return 1;
}

}  // namespace VN
