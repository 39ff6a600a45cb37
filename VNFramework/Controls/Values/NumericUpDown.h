// A number entry: a panel holding a text box ("textBox") that shows the
// control's value as a number and two auto-repeat buttons ("buttonUp",
// "buttonDown") that step it by `step`. The value is the base control's
// normalised value over its range; the text box shows the mapped value with
// `decimals` places. Typed text is examined when the text box validates it:
// clamped into the range and rewritten in the control's format, unless it
// already names the current value inside the range (then it stays as
// typed, "050" for 50).
//
// Contracts:
// - The text box accepts only digits, "." when decimals > 0 and "-" when the
//   minimum is below 0.
// - Up and Down click the buttons (pressed look, then one step); no key is
//   routed further from the up-down: siblings, ancestors and hot keys never
//   see a key that reached it.
// - SetText reads the longest leading number (none gives 0) and stores it
//   clamped into the range.
// - "NID_TEXTBOX_VALIDATING" and "NID_TEXTBOX_VALIDATED" are forwarded to
//   the up-down's own listeners (before its own examination), with the text
//   box's LTextValidationParams.
// - A layout without one of the three parts gives an up-down that keeps its
//   value but neither shows, validates nor steps it.
// - UI thread only.
#pragma once

#include "ControlBase/Control/ControlWithHandler.h"
#include "Controls/Buttons/Button.h"
#include "Controls/Containers/Panel.h"
#include "Controls/Text/TextBox.h"

namespace VN {

class LNumericUpDown : public LControlWithHandler<LNumericUpDown, LPanel> {
 public:
  LNumericUpDown(const RCPtr<LControl> &parent, const String &name, double step = 1.0, LONG decimals = 0)
      : LControlWithHandler(parent, name), m_step(step), m_decimals(decimals) {}

  HRESULT SetText(const String &text) override;
  HRESULT OnValueChanged() override;
  HRESULT SetValueRange(double minimum, double maximum, LONG mode) override;
  HRESULT RouteKey(const RCPtr<LKeyParam> &param) override;
  HRESULT Initialize() override;
  HRESULT OnInitialized() override;

  // The mapped value in the control's format ("%0.<decimals>f").
  String FormatValue() const;
  const RCPtr<LTextBox> &GetTextBox() const { return m_textBox; }

 private:
  void UpdateAllowedCharacters();
  bool HasParts() const { return m_textBox && m_buttonUp && m_buttonDown; }
  HRESULT OnTextValidating(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification);
  HRESULT OnTextValidated(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification);
  HRESULT OnButtonAutoRepeat(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification);

  RCPtr<LTextBox> m_textBox;
  RCPtr<LButton> m_buttonUp;
  RCPtr<LButton> m_buttonDown;
  double m_step;
  LONG m_decimals;
};

}  // namespace VN
