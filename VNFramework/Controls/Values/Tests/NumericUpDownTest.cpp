// The numeric up-down: validation of typed text against the range, the
// characters the text box allows, stepping by the auto-repeat buttons and
// the arrow keys, SetText, and keys that never leave the up-down. The
// up-down (120 x 20) holds a text box and two buttons; it lies in a panel
// that counts the keys routed to it.
#include "Controls/Values/NumericUpDown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ControlBase/Input/InputParams.h"
#include "ControlBase/Input/KeyCode.h"
#include "ControlFixture.h"
#include "HeardIds.h"
#include "PointerSteps.h"

namespace {

using namespace VN;
using namespace VN::Testing;

// A panel that counts the keys its children route up to it.
class UpDownKeyWitness : public LPanel {
 public:
  using LPanel::LPanel;
  HRESULT RouteKey(const RCPtr<LKeyParam> &) override {
    ++routed;
    return 1;
  }
  int routed = 0;
};

KeyCode UpDownKey(UINT virtualKey) {
  KeyCode key;
  key.code = KeyCode::kKeyDown | (static_cast<DWORD>(virtualKey) << KeyCode::kVirtualKeyShift);
  return key;
}

class NumericUpDownTest : public ControlFixture {
 protected:
  NumericUpDownTest() {
    services.active = true;
    top = MakeTop();
    root->SetRootControl(top);
    witness = LControl::Create<UpDownKeyWitness>(top, Descriptor(u"witness", At(0, 0, 300, 100)));
  }
  ~NumericUpDownTest() override {
    heard->UnregisterFromAll();
    root->SetRootControl(RCPtr<LControl>());
  }

  // Made as LControl::Create makes it, then given the range and value.
  LNumericUpDown &MakeUpDown(double minimum, double maximum, double value, LONG decimals = 0) {
    upDown = RCPtr<LControl>(new LNumericUpDown(witness, String(u"upDown"), 1.0, decimals));
    upDown->ApplyDescriptor(Descriptor(u"upDown", At(10, 10, 120, 20)));
    LControl::Create<LTextBox>(upDown, Descriptor(u"textBox", At(0, 0, 100, 20)));
    LControl::Create<LButton>(upDown, Descriptor(u"buttonUp", At(100, 0, 20, 10)));
    LControl::Create<LButton>(upDown, Descriptor(u"buttonDown", At(100, 10, 20, 10)));
    EXPECT_EQ(upDown->Initialize(), S_OK);
    upDown->OnInitialized();
    EXPECT_EQ(upDown->SetValueRange(minimum, maximum, 0), S_OK);
    upDown->SetValue(upDown->NormalizedFromValue(value));
    heard->RegisterNotification(RCPtr<LNotificationDistributor>(upDown), u"NID_VALUE_CHANGE");
    return UpDown();
  }
  LNumericUpDown &UpDown() { return static_cast<LNumericUpDown &>(*upDown); }
  LTextBox &Box() { return *UpDown().GetTextBox(); }
  const RCPtr<LControl> &Part(const char16_t *name) { return upDown->FindChildControl(String(name)); }
  double Mapped() { return upDown->ValueFromNormalized(upDown->GetValue()); }
  std::string Text() { return Box().GetText().ToNarrow().GetChars(); }
  std::string Filter() { return Box().charFilter.ToNarrow().GetChars(); }
  // The key as the window hands it to the focused text box.
  HRESULT KeyIntoBox(const KeyCode &key) {
    return static_cast<UITarget &>(Box()).KeyDown(LKeyParam::Create(key, 1));
  }
  // Text typed into the box (the filter applies), then Return.
  void TypeAndValidate(const char16_t *typed) {
    Box().SetText(String(u""));
    for (const char16_t *c = typed; *c; ++c) KeyIntoBox(KeyCode::FromCharacter(*c, 0));
    KeyIntoBox(UpDownKey(VK_RETURN));
  }
  long Heard(const char *id) const { return std::count(heard->ids.begin(), heard->ids.end(), id); }

  RCPtr<LControl> top;
  RCPtr<LControl> witness;
  RCPtr<LControl> upDown;
  RCPtr<HeardIds> heard{new HeardIds};
  PointerSteps pointer{services, *app, *root};
};

TEST_F(NumericUpDownTest, ValidationClampsTypedTextAndRewritesItAtTheBounds) {
  struct Case {
    double value;
    const char16_t *typed;
    const char *text;
    double mapped;
  };
  for (const Case &c : {Case{50, u"250", "100", 100}, Case{50, u"050", "050", 50}, Case{100, u"0100", "100", 100},
                        Case{100, u"100", "100", 100}, Case{50, u"42", "42", 42}, Case{50, u"", "0", 0},
                        Case{0, u"000", "0", 0}}) {
    MakeUpDown(0, 100, c.value);
    TypeAndValidate(c.typed);
    EXPECT_EQ(Text(), c.text) << c.text;
    EXPECT_EQ(Mapped(), c.mapped) << c.text;
  }
}

TEST_F(NumericUpDownTest, ListenersSeeTheValidationFirstAndMayRefuseTheText) {
  MakeUpDown(0, 100, 50);
  RCPtr<HeardIds> validation(new HeardIds);
  for (const WCHAR *id : {u"NID_TEXTBOX_VALIDATING", u"NID_TEXTBOX_VALIDATED"})
    validation->RegisterNotification(RCPtr<LNotificationDistributor>(upDown), id);
  TypeAndValidate(u"70");
  // The new value rewrites the text and validates it again inside the first
  // validation.
  EXPECT_EQ(validation->ids, (std::vector<std::string>{"NID_TEXTBOX_VALIDATING", "NID_TEXTBOX_VALIDATING",
                                                       "NID_TEXTBOX_VALIDATED", "NID_TEXTBOX_VALIDATED"}));
  EXPECT_EQ(Mapped(), 70);

  // A listener that clears accept keeps the text and the value.
  class Refuser : public LNotificationClient {
   public:
    HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &n) override {
      dynamic_cast<LTextValidationParams &>(*n->GetParameter()).accept = false;
      return S_OK;
    }
  };
  RCPtr<Refuser> refuser(new Refuser);
  refuser->RegisterNotification(RCPtr<LNotificationDistributor>(upDown), u"NID_TEXTBOX_VALIDATING");
  TypeAndValidate(u"250");
  EXPECT_EQ(Text(), "250");
  EXPECT_EQ(Mapped(), 70);
  refuser->UnregisterFromAll();
  validation->UnregisterFromAll();
}

TEST_F(NumericUpDownTest, TheTextBoxAllowsDigitsThePointWithDecimalsAndTheMinusBelowZero) {
  struct Case {
    double minimum, maximum;
    LONG decimals;
    const char *filter;
  };
  for (const Case &c : {Case{-10, 10, 0, "0123456789-"}, Case{0, 10, 0, "0123456789"},
                        Case{0, 10, 2, "0123456789."}, Case{-1, 1, 1, "0123456789.-"}}) {
    MakeUpDown(c.minimum, c.maximum, 0, c.decimals);
    EXPECT_EQ(Filter(), c.filter);
  }
  // Typed through the filter: range 0..100 with decimals 0 refuses "-" and
  // "."; range -10..10 takes the "-".
  MakeUpDown(0, 100, 0);
  TypeAndValidate(u"-3.5");
  EXPECT_EQ(Text(), "35");
  EXPECT_EQ(Mapped(), 35);
  MakeUpDown(-10, 10, 0);
  TypeAndValidate(u"-3");
  EXPECT_EQ(Text(), "-3");
  EXPECT_EQ(Mapped(), -3);
}

TEST_F(NumericUpDownTest, SetTextAndTheRangeKeepTheValueInsideAndTheTextInFormat) {
  MakeUpDown(5, 20, 10, 2);
  EXPECT_EQ(Text(), "10.00");
  EXPECT_EQ(UpDown().SetText(String(u"abc")), S_OK);  // no number: 0, clamped up to the minimum
  EXPECT_EQ(Mapped(), 5);
  EXPECT_EQ(Text(), "5.00");
  UpDown().SetText(String(u"12.25xyz"));
  EXPECT_EQ(Text(), "12.25");
  UpDown().SetText(String(u"99"));
  EXPECT_EQ(Mapped(), 20);

  // The normalised value stays: the mapped one moves with the range.
  EXPECT_EQ(upDown->SetValueRange(0, 40, 0), S_OK);
  EXPECT_EQ(Text(), "40.00");
  EXPECT_EQ(Filter(), "0123456789.");
  // A logarithmic range needs bounds above 0; a refused range changes nothing.
  EXPECT_EQ(upDown->SetValueRange(-1, 10, 0), S_OK);
  EXPECT_EQ(Filter(), "0123456789.-");
  EXPECT_EQ(upDown->SetValueRange(0, 10, 1), E_INVALIDARG);
  EXPECT_EQ(upDown->SetValueRange(0, 10, 2), E_INVALIDARG);
  EXPECT_EQ(Filter(), "0123456789.-");
  EXPECT_EQ(Text(), "10.00");
}

// Text without a number counts as 0 and infinity as the nearer bound,
// pasted and validated with Return or given to SetText; a value that is no
// number counts as 0. NaN passing the clamp made every validation set the
// value again, without end.
TEST_F(NumericUpDownTest, TextThatIsNoNumberCountsAsZeroAndInfinityAsTheNearerBound) {
  struct Case {
    const char16_t *text;
    const char *shown;
    double mapped;
    double normalized;  // of the parsed text given to SetValue
  };
  for (const Case &c : {Case{u"nan", "0", 0, 0}, Case{u"-nan", "0", 0, 0}, Case{u"inf", "10", 10, 1},
                        Case{u"-inf", "-10", -10, 0}, Case{u"1e999", "10", 10, 1}}) {
    SCOPED_TRACE(String(c.text).ToNarrow().GetChars());
    MakeUpDown(-10, 10, 5);
    Box().SetText(String(c.text));
    KeyIntoBox(UpDownKey(VK_RETURN));
    EXPECT_EQ(Text(), c.shown);
    EXPECT_EQ(Mapped(), c.mapped);

    MakeUpDown(-10, 10, 5);
    EXPECT_EQ(UpDown().SetText(String(c.text)), S_OK);
    EXPECT_EQ(Text(), c.shown);
    EXPECT_EQ(Mapped(), c.mapped);
    upDown->SetValue(String(c.text).ToDouble());
    EXPECT_EQ(upDown->GetValue(), c.normalized);
  }
}

TEST_F(NumericUpDownTest, ArrowKeysClickTheButtonsOnceEachAndNoKeyLeavesTheUpDown) {
  MakeUpDown(0, 100, 50);
  pointer.IdleAt(1.0);
  EXPECT_EQ(KeyIntoBox(UpDownKey(VK_UP)), S_OK);
  EXPECT_EQ(Mapped(), 50);  // the button shows its pressed look first
  pointer.IdleAt(1.2);
  EXPECT_EQ(Mapped(), 51);
  pointer.IdleAt(2.0);
  EXPECT_EQ(Mapped(), 51);  // one step per key press, no repeats
  KeyIntoBox(UpDownKey(VK_UP));
  pointer.IdleAt(2.2);
  KeyIntoBox(UpDownKey(VK_DOWN));
  KeyIntoBox(UpDownKey(VK_DOWN));  // completes the pending click at once
  pointer.IdleAt(2.4);
  EXPECT_EQ(Mapped(), 50);
  EXPECT_EQ(Text(), "50");

  // Neither the arrows nor keys the text box leaves alone reach the panel
  // around the up-down; a plain control's key does.
  for (const UINT key : {VK_UP, VK_DOWN, VK_F5, VK_PRIOR}) KeyIntoBox(UpDownKey(key));
  EXPECT_EQ(static_cast<UpDownKeyWitness &>(*witness).routed, 0);
  const RCPtr<LControl> plain = Make(witness, u"plain", At(0, 50, 20, 20));
  static_cast<UITarget &>(*plain).KeyDown(LKeyParam::Create(UpDownKey(VK_F5), 1));
  EXPECT_EQ(static_cast<UpDownKeyWitness &>(*witness).routed, 1);
}

TEST_F(NumericUpDownTest, HoldingDownAtTheMinimumRepeatsWhileTheValueStays) {
  MakeUpDown(0, 100, 2);
  RCPtr<HeardIds> repeats(new HeardIds);
  repeats->RegisterNotification(RCPtr<LNotificationDistributor>(Part(u"buttonDown")), u"NID_BUTTON_AUTOREPEAT");
  pointer.IdleAt(0);
  const PointT<LONG> inside = Part(u"buttonDown")->GetOriginInRoot().Round();
  pointer.PressAt(Part(u"buttonDown"), PointT<LONG>(inside.x + 5, inside.y + 5));
  for (int centis = 1; centis <= 100; ++centis) pointer.IdleAt(centis / 100.0);
  EXPECT_GE(repeats->ids.size(), 6u);  // the press, 0.3 s, then every 0.1 s
  EXPECT_EQ(Mapped(), 0);
  EXPECT_EQ(Text(), "0");
  EXPECT_EQ(Heard("NID_VALUE_CHANGE"), 2);  // 2 -> 1 -> 0, then nothing
  pointer.Release(Part(u"buttonDown"));
  repeats->UnregisterFromAll();

  // The buttons never take the focus; the up-down passes it on to the box.
  EXPECT_FALSE(Part(u"buttonUp")->IsFocusable());
  EXPECT_FALSE(Part(u"buttonDown")->IsFocusable());
  EXPECT_TRUE(upDown->ContainsFocusableControl());
}

TEST_F(NumericUpDownTest, WithoutItsPartsTheUpDownKeepsItsValueAndRoutesNoKey) {
  upDown = LControl::Create<LNumericUpDown>(witness, Descriptor(u"bare", At(0, 0, 50, 20)));
  EXPECT_EQ(upDown->SetValueRange(0, 10, 0), S_OK);
  EXPECT_EQ(upDown->SetText(String(u"4")), S_OK);
  EXPECT_EQ(Mapped(), 4);
  EXPECT_EQ(upDown->RouteKey(LKeyParam::Create(UpDownKey(VK_UP), 1)), 1);
  EXPECT_EQ(static_cast<UpDownKeyWitness &>(*witness).routed, 0);
}

}  // namespace
