/*
 * Validates the text by letting listeners of the validating notification veto or rewrite it. It
 * also performs paste by appending the clipboard's wrapped string to the current text.
 */
#include "Controls/TextBox.h"

#include "Application/FrameworkApp.h"
#include "Utilities/Storage/LWrapperStringable.h"

namespace VN {

RCPtr<LTextValidationParams> LTextBox::Validate() {
  RCPtr<LTextValidationParams> params = LTextValidationParams::Create(StringW(GetText()));
  SendNotification(LNotification::Create(u"NID_TEXTBOX_VALIDATING", RCPtr<LRefCountedObject>(params)));
  if (params->accept) {
    // Only a rewritten text is set back, so an unchanged text causes no SetText.
    if (params->text != GetText()) SetText(params->text);
    SendNotification(LNotification::Create(u"NID_TEXTBOX_VALIDATED", RCPtr<LRefCountedObject>(params)));
  }
  return params;
}

bool LTextBox::CanLoseFocus() { return Validate()->accept; }

bool LTextBox::ClipboardText(StringW &text) {
  LFrameworkApp *application = LFrameworkApp::GetRunningApplication();
  if (!application || !application->GetClipboard()) return false;
  const RCPtr<LRefCountedObject> data = application->GetClipboard()->GetData();
  // Only clipboard data that is an LWrappedString counts as text; any other object reads as an
  // empty clipboard.
  const auto *wrapped = dynamic_cast<const LWrappedString *>(data.Get());
  if (!wrapped) return false;
  text = *wrapped;
  return true;
}

bool LTextBox::CanPerformEdit(LONG command) {
  if (command != 3) return false;  // delete, cut and copy need a selection
  StringW text;
  return ClipboardText(text);
}

HRESULT LTextBox::PerformEdit(LONG command) {
  StringW pasted;
  if (command != 3 || !ClipboardText(pasted)) return E_FAIL;
  StringW text(GetText());
  text.Append(pasted);
  return SetText(text);
}

}  // namespace VN
