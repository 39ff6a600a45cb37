// The text box as far as the framework's focus and edit commands need it:
// it is an edit target, it may refuse to lose the focus while its text does
// not validate, and it performs the edit commands (0 delete, 1 cut, 2 copy,
// 3 paste) through the application's clipboard.
//
// Contracts:
// - CanLoseFocus sends "NID_TEXTBOX_VALIDATING" with an
//   LTextValidationParams of the current text; a listener may clear accept
//   (the focus stays) or change the text (the box takes it). Accepted, it
//   sends "NID_TEXTBOX_VALIDATED" with the same parameter.
// - Until the box has its selection and caret, nothing is selected and the
//   caret stands after the text: delete, cut and copy fail (E_FAIL), paste
//   appends the clipboard's text (E_FAIL when it holds none).
// - UI thread only.
#pragma once

#include "ControlBase/Control.h"

namespace VN {

class LTextValidationParams : public virtual LRefCountedObject {
 public:
  static RCPtr<LTextValidationParams> Create(const StringW &text) {
    return RCPtr<LTextValidationParams>(new LTextValidationParams(text));
  }
  StringW text;
  bool accept = true;

 private:
  explicit LTextValidationParams(const StringW &initial) : text(initial) {}
};

class LTextBox : public LControl {
 public:
  using LControl::LControl;

  bool CanLoseFocus() override;
  bool IsEditTarget() override { return true; }
  bool CanPerformEdit(LONG command) override;
  HRESULT PerformEdit(LONG command) override;

  // Validates the text as CanLoseFocus does; the parameter as the listeners
  // left it.
  RCPtr<LTextValidationParams> Validate();

 private:
  // The clipboard's text; false when it holds none.
  static bool ClipboardText(StringW &text);
};

}  // namespace VN
