// The combo slider: the text following the value, the value following the
// slider (and the slider the value), one notification per change, and the
// panel kept inside the top-level control's right edge.
#include "Controls/DropDowns/ComboSlider.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlFixture.h"
#include "Controls/Buttons/Button.h"
#include "HeardIds.h"

namespace {

using namespace VN;
using namespace VN::Testing;

// Sets the combo slider's x in the 400-wide top-level control, the drop-down panel's width, and
// whether the panel and its slider exist.
struct ComboSliderShape {
  double x = 20;
  double panelWidth = 200;
  bool panel = true;
  bool slider = true;
};

class ComboSliderTest : public ControlFixture {
 protected:
  ComboSliderTest() {
    // The root window is marked active for the whole fixture.
    services.active = true;
    factory->RegisterControlCreateFunction(String(u"Framework.Button"), &LControl::Create<LButton>);
    factory->RegisterControlCreateFunction(String(u"Framework.Slider"), &LControl::Create<LSlider>);
    factory->RegisterControlCreateFunction(String(u"Framework.ComboSlider.DropDownPanel"), &LControl::Create<LPanel>);
    top = MakeTop([](LLayoutDescriptor &l) { l.xSizeAbs = 400; });
  }
  // Unregistering first keeps heardValues from holding the combo slider's notifications past the
  // test.
  ~ComboSliderTest() override {
    heardValues->UnregisterFromAll();
    top->SetRootWindow(RCPtr<LRootWindow>());
  }

  LComboSlider &MakeComboSlider(const ComboSliderShape &shape = ComboSliderShape()) {
    // The combo slider is 60 x 20 at (x, 10), and the panel's skin offset puts it 20 below the
    // control's top.
    RCPtr<LControlDescriptor> combo = Descriptor(u"comboSlider", At(shape.x, 10, 60, 20, false));
    if (shape.panel) {
      RCPtr<LControlDescriptor> panel = Descriptor(u"dropDownPanel", At(0, 20, shape.panelWidth, 40, false));
      panel->className = u"Framework.ComboSlider.DropDownPanel";
      if (shape.slider) {
        RCPtr<LControlDescriptor> slider = Descriptor(u"slider", At(0, 0, 120, 20));
        slider->className = u"Framework.Slider";
        // The two thumb markers, at x 0 and 100, mark the 120-wide slider's ends.
        for (auto [name, x] : {std::pair{u"thumbStart", 0.0}, std::pair{u"thumbEnd", 100.0}}) {
          RCPtr<LControlDescriptor> marker = Descriptor(name, At(x, 0, 10, 10));
          marker->className = u"Framework.Button";
          slider->AddChild(marker);
        }
        panel->AddChild(slider);
      }
      combo->AddChild(panel);
    }
    comboControl = LControl::Create<LComboSlider>(top, combo);
    // A range of 0..100 makes the control's 0..1 value show as 0..100 in the text, so 0.25 shows
    // as "25".
    comboControl->SetValueRange(0, 100, 0);
    heardValues->RegisterNotification(RCPtr<LNotificationDistributor>(comboControl), u"NID_VALUE_CHANGE");
    return static_cast<LComboSlider &>(*comboControl);
  }

  RCPtr<LControl> top;
  RCPtr<LControl> comboControl;
  RCPtr<HeardIds> heardValues{new HeardIds};
};

TEST_F(ComboSliderTest, TheSliderSetsTheValueAndTheTextShowsItRounded) {
  LComboSlider &combo = MakeComboSlider();
  const RCPtr<LSlider> slider = combo.GetSlider();
  ASSERT_TRUE(slider);
  EXPECT_FALSE(combo.GetDropDownPanel()->IsMarkedVisible());

  slider->SetValue(0.25);
  EXPECT_EQ(combo.GetValue(), 0.25);
  EXPECT_EQ(combo.GetText(), String(u"25"));
  EXPECT_EQ(heardValues->ids, std::vector<std::string>{"NID_VALUE_CHANGE"});
  // 25.4 and 25.6 format as "25" and "26". Each of the three slider moves is a separate change, so
  // three notifications are heard.
  slider->SetValue(0.254);
  EXPECT_EQ(combo.GetText(), String(u"25"));
  slider->SetValue(0.256);
  EXPECT_EQ(combo.GetText(), String(u"26"));
  EXPECT_EQ(heardValues->ids.size(), 3u);

  // From code: the slider follows, and the change is reported once.
  heardValues->ids.clear();
  EXPECT_EQ(combo.SetValue(0.5), 0.5);
  EXPECT_EQ(slider->GetValue(), 0.5);
  EXPECT_EQ(combo.GetText(), String(u"50"));
  EXPECT_EQ(heardValues->ids, std::vector<std::string>{"NID_VALUE_CHANGE"});
  // A value above 1 comes back as 1.0 and shows as "100".
  EXPECT_EQ(combo.SetValue(1.5), 1.0);  // clamped
  EXPECT_EQ(combo.GetText(), String(u"100"));
}

TEST_F(ComboSliderTest, ThePanelStaysInsideTheTopLevelControlsRightEdge) {
  struct Case {
    const char *what;
    double x;
    double panelWidth;
    double panelLeft;  // in the top-level control
  };
  // x 20: 20 + 200 = 220 fits within 400, so the offset is kept. x 300: 300 + 200 = 500 overruns,
  // so the panel moves to 400 − 200 = 200. Width 450: 400 − 450 = −50 is past the left edge, so
  // the panel stops at 0.
  const Case cases[] = {
      {"room enough: the skin's offset", 20, 200, 20},
      {"near the right edge: moved left to end at it", 300, 200, 200},
      {"wider than the top-level control: at its left edge", 300, 450, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Only x and panel width are given; the panel and slider keep their defaults of present.
    LComboSlider &combo = MakeComboSlider({c.x, c.panelWidth});
    ASSERT_EQ(combo.ShowDropDown(true), S_OK);
    EXPECT_TRUE(combo.IsDropDownVisible());
    const RectT<double> panel = combo.GetDropDownPanel()->GetRootWindowRect();
    EXPECT_EQ(panel.x - top->GetRootWindowRect().x, c.panelLeft);
    // The vertical offset is never changed: the panel always starts 20 below the combo slider.
    EXPECT_EQ(panel.y, combo.GetRootWindowRect().y + 20);
    EXPECT_EQ(combo.ShowDropDown(false), S_OK);
    EXPECT_FALSE(combo.IsDropDownVisible());
    // Removing the combo slider keeps each case's control the only one under the top-level
    // control.
    top->GetChildren().Remove(comboControl.Get());
  }
}

TEST_F(ComboSliderTest, WithoutThePanelOrTheSliderTheValueAndTextAreStillKept) {
  // Both shapes lack a slider. The first also lacks the panel, which is why only the second can
  // open.
  for (const ComboSliderShape &shape : {ComboSliderShape{20, 200, false, false}, ComboSliderShape{20, 200, true, false}}) {
    SCOPED_TRACE(shape.panel ? "a panel without a slider" : "no panel");
    LComboSlider &combo = MakeComboSlider(shape);
    EXPECT_FALSE(combo.GetSlider());
    EXPECT_EQ(combo.SetValue(0.3), 0.3);
    EXPECT_EQ(combo.GetText(), String(u"30"));
    EXPECT_EQ(combo.ShowDropDown(true), shape.panel ? S_OK : E_FAIL);
    top->GetChildren().Remove(comboControl.Get());
  }
}

}  // namespace
