// A control's tooltip from the skin's "toolTip" layout: nothing without
// text, the child "toolTip" with the control's text, and a harmless second
// hide.

#include "Controls/Text/ToolTip.h"
#include "ControlFixture.h"

namespace {

using namespace VN;
using namespace VN::Testing;

// Its tooltip text comes from `tip`, which is empty until a test sets it.
class TextControl : public LControl {
 public:
  using LControl::LControl;
  String tip;
  String GetToolTipText() override { return tip; }
};

class ControlToolTipTest : public ControlFixture {
 protected:
  ControlToolTipTest() {
    // The ToolTip class is registered before the skin that names it is parsed.
    factory->RegisterControlCreateFunction(String(u"ToolTip"), &LControl::Create<LToolTip>);
    const char xml[] = R"(<Root><Application Name="Test Product"><Skins><Skin Name="S">
<SubControl Class="ToolTip" Name="toolTip" XSizeAbs="120" YSizeAbs="24"/>
</Skin></Skins></Application></Root>)";
    factory->Parse(xml, sizeof xml - 1);
    factory->SetCurrentSkinIndex(0);
    top = MakeTop();
    control = LControl::Create<TextControl>(top, Descriptor(u"control", At(10, 10, 50, 20)));
  }
  // The teardown clears the top control's root window.
  ~ControlToolTipTest() override { top->SetRootWindow(RCPtr<LRootWindow>()); }

  RCPtr<LControl> top;
  RCPtr<LControl> control;
};

TEST_F(ControlToolTipTest, ATooltipIsTheChildToolTipWithTheControlsText) {
  EXPECT_EQ(control->ShowToolTip(true), S_OK);
  // With empty text, showing succeeds but adds no child.
  EXPECT_EQ(control->GetChildren().GetCount(), 0);

  static_cast<TextControl &>(*control).tip = String(u"Saves the preset");
  EXPECT_EQ(control->ShowToolTip(true), S_OK);
  const RCPtr<LControl> &tip = control->FindChildControl(String(u"toolTip"));
  ASSERT_TRUE(tip);
  ASSERT_TRUE(dynamic_cast<LToolTip *>(tip.Get()));
  EXPECT_EQ(tip->GetText(), String(u"Saves the preset"));
  EXPECT_EQ(static_cast<LToolTip &>(*tip).GetState(), 1);

  EXPECT_EQ(control->ShowToolTip(false), S_OK);
  EXPECT_EQ(control->ShowToolTip(false), S_OK);
  // Hiding twice returns S_OK both times, and only one removal is pending.
  EXPECT_EQ(control->GetPendingRemovalCount(), 1);
  app->ProcessNotificationQueues(true);
  // The child goes only once the notification queues are processed.
  EXPECT_FALSE(control->FindChildControl(String(u"toolTip")));
}

}  // namespace
