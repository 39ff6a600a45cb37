/*
 * Tests LTextBox validation and edit commands. A Validator listens to the box's validating and
 * validated notifications, and either refuses the text, replaces it, or counts the validations
 * that succeed. The fixture starts the box with the text "12".
 */
#include "Controls/TextBox.h"

#include <gtest/gtest.h>

#include "ControlFixture.h"
#include "Utilities/Storage/LWrapperStringable.h"

namespace {

using namespace VN;

// Answers the validation: refuses or replaces the text.
class Validator : public LNotificationClient {
 public:
  bool refuse = false;
  StringW replacement;
  int validated = 0;
  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &n) override {
    // Null for notifications without text-validation parameters; only the validating branch reads
    // it.
    auto *params = dynamic_cast<LTextValidationParams *>(n->GetParameter().Get());
    // The validated notification is only counted; the other registered one, the validating
    // notification, is answered.
    if (GetNotificationIDText(n->GetID()).ToNarrow() == StringT<char, WCHAR>("NID_TEXTBOX_VALIDATED")) ++validated;
    else if (refuse) params->accept = false;
    else if (!replacement.IsEmpty()) params->text = replacement;
    return S_OK;
  }
};

class TextBoxTest : public VN::Testing::ControlFixture {
 protected:
  TextBoxTest() {
    box = LControl::Create<LTextBox>(MakeTop(), Descriptor(u"box"));
    validator = RCPtr<Validator>(new Validator);
    for (const WCHAR *id : {u"NID_TEXTBOX_VALIDATING", u"NID_TEXTBOX_VALIDATED"})
      validator->RegisterNotification(RCPtr<LNotificationDistributor>(box), id);
    box->SetText(StringW(u"12"));
  }
  ~TextBoxTest() override { validator->UnregisterFromAll(); }

  RCPtr<LControl> box;
  RCPtr<Validator> validator;
};

TEST_F(TextBoxTest, TheFocusStaysWhileTheTextDoesNotValidate) {
  EXPECT_TRUE(box->IsEditTarget());
  validator->refuse = true;
  // A refused text keeps the focus, and no validated notification follows.
  EXPECT_FALSE(box->CanLoseFocus());
  EXPECT_EQ(validator->validated, 0);
  validator->refuse = false;
  validator->replacement = StringW(u"12.0");
  // A replacement is accepted and becomes the box's text, and the validated notification is sent
  // once.
  EXPECT_TRUE(box->CanLoseFocus());
  EXPECT_EQ(validator->validated, 1);
  EXPECT_TRUE(box->GetText().EqualsChars(u"12.0"));
}

TEST_F(TextBoxTest, PasteTakesTheClipboardsTextAndTheSelectionCommandsNeedASelection) {
  // Command 3 (paste in this test) fails while the clipboard is empty.
  EXPECT_FALSE(box->CanPerformEdit(3));
  EXPECT_EQ(box->PerformEdit(3), E_FAIL);
  app->GetClipboard()->SetData(RCPtr<LRefCountedObject>(new LWrappedString(StringW(u"34"))));
  // With only a caret and no selection, commands 0 to 2 are refused.
  for (LONG command : {0, 1, 2}) {
    EXPECT_FALSE(box->CanPerformEdit(command)) << command;
    EXPECT_EQ(box->PerformEdit(command), E_FAIL) << command;
  }
  EXPECT_TRUE(box->CanPerformEdit(3));
  EXPECT_EQ(box->PerformEdit(3), S_OK);
  // The clipboard text is inserted at the caret after "12".
  EXPECT_TRUE(box->GetText().EqualsChars(u"1234"));
}

}  // namespace
