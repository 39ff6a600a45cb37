// The label: its tooltip while its text fits and once it is clipped, and
// Tab passing over it.
#include "Controls/Text/Label.h"

#include <gtest/gtest.h>

#include "ControlBase/Input/InputParams.h"
#include "ControlBase/Input/KeyCode.h"
#include "ControlFixture.h"
#include "Controls/Buttons/Button.h"

namespace {

using namespace VN;
using namespace VN::Testing;

class LabelTest : public ControlFixture {
 protected:
  LabelTest() {
    // A string table for "Control|label" giving the tooltip "From the skin" in locale 9.
    const char strings[] = R"(<Root><Application Name="Test Product">
<StringTable ID="Control|label"><String ID="TOOLTIP"><Locale LCID="0x0009">From the skin</Locale></String></StringTable>
</Application></Root>)";
    // sizeof minus one leaves out the array's terminating null.
    EXPECT_EQ(factory->ParseStringTables(strings, sizeof strings - 1, 9), S_OK);
    top = MakeTop();
    root->SetRootControl(top);
  }
  ~LabelTest() override { root->SetRootControl(RCPtr<LControl>()); }

  RCPtr<LControl> MakeLabel(const char16_t *name, double x) {
    RCPtr<LControl> label = LControl::Create<LLabel>(top, Descriptor(name, At(x, 10, 100, 20)));
    // The solid look gives the label a text area to measure its text against.
    AddSolidLook(*label, SolidLook(0xFFFFFFFF, 0, true), 1.0f);
    label->SetText(String(u"Input level"));  // 11 characters of 6 pixels
    return label;
  }

  RCPtr<LControl> top;
};

TEST_F(LabelTest, AClippedLabelOffersItsWholeTextAsTooltip) {
  RCPtr<LControl> label = MakeLabel(u"label", 10);
  // At 100 pixels the 66-pixel text fits, so the skin's tooltip is used.
  EXPECT_STREQ(label->GetToolTipText().ToNarrow().GetChars(), "From the skin");
  RCPtr<LControl> plain = MakeLabel(u"plain", 120);
  // "plain" has no string table entry, so a label that fits has no tooltip.
  EXPECT_TRUE(plain->GetToolTipText().IsEmpty());

  for (const RCPtr<LControl> &c : {label, plain}) {
    AxisPosition position;
    AxisSize size;
    c->GetPlacementRecord()->GetPlacement(0, position, size);
    // At 40 pixels the 66-pixel text is clipped, so both labels offer their own text.
    size.abs = 40;
    c->SetAxisPlacement(0, position, size);
    EXPECT_STREQ(c->GetToolTipText().ToNarrow().GetChars(), "Input level");
  }
}

TEST_F(LabelTest, TabPassesOverALabel) {
  RCPtr<LControl> first = LControl::Create<LButton>(top, Descriptor(u"first", At(10, 40, 40, 20)));
  RCPtr<LControl> label = MakeLabel(u"label", 60);
  RCPtr<LControl> last = LControl::Create<LButton>(top, Descriptor(u"last", At(170, 40, 40, 20)));
  EXPECT_FALSE(label->IsFocusable());
  first->SetFocus(true);
  KeyCode tab;
  // A key-down of the Tab virtual key, built directly from KeyCode fields.
  tab.code = KeyCode::kKeyDown | (VK_TAB << KeyCode::kVirtualKeyShift);
  static_cast<UITarget &>(*first).KeyDown(LKeyParam::Create(tab, 1));
  // Focus moves from first to last and skips the label placed between them.
  EXPECT_TRUE(last->HasFocus());
  EXPECT_FALSE(label->HasFocus());
}

}  // namespace
