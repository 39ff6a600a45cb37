// The progress bar: its overlay's width and its percentage for a fraction,
// and the time-remaining label it never shows.
#include "Controls/Meters/ProgressBar.h"

#include <gtest/gtest.h>

#include "ControlFixture.h"

namespace {

using namespace VN;
using namespace VN::Testing;

class ProgressBarTest : public ControlFixture {
 protected:
  ProgressBarTest() {
    top = MakeTop();
    // Made as LControl::Create makes it, with the parts of its layout.
    bar = RCPtr<LControl>(new LProgressBar(top, String(u"progress")));
    // The bar is 200 wide, so a fraction f yields an overlay width of round(200 × f).
    bar->ApplyDescriptor(Descriptor(u"progress", At(10, 10, 200, 20)));
    // The 10-pixel starting width is replaced as soon as Initialize sets the value to 0.
    Make(bar, u"activeOverlay", At(0, 0, 10, 20));
    LControl::Create<LLabel>(bar, Descriptor(u"timeRemainingLabel", At(0, 0, 50, 20)));
    LControl::Create<LLabel>(bar, Descriptor(u"percentCompleteLabel", At(150, 0, 50, 20)));
    // Initialize looks the three parts up by these names, so they must exist before it runs.
    bar->Initialize();
    bar->OnInitialized();
  }
  // Clears the top control's root window when each test ends.
  ~ProgressBarTest() override { top->SetRootWindow(RCPtr<LRootWindow>()); }

  const RCPtr<LControl> &Part(const char16_t *name) const { return bar->FindChildControl(String(name)); }

  RCPtr<LControl> top;
  RCPtr<LControl> bar;
};

TEST_F(ProgressBarTest, TheOverlayIsTheRoundedFractionOfTheWidth) {
  struct Case {
    double fraction;
    bool shown;
    double width;
    const char16_t *text;
  };
  // 0.0024 × 200 = 0.48 rounds to 0, so the overlay is hidden. The label shows 0.24 with no
  // decimals as "0".
  const Case cases[] = {{0.5, true, 100, u"50"}, {0.0024, false, 0, u"0"}, {1.0, true, 200, u"100"}};
  // Checked before any SetValue: the constructor's Initialize already applied the value 0.
  EXPECT_FALSE(Part(u"activeOverlay")->IsMarkedVisible());
  EXPECT_EQ(Part(u"percentCompleteLabel")->GetText(), String(u"0"));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fraction);
    bar->SetValue(c.fraction);
    EXPECT_EQ(Part(u"activeOverlay")->IsMarkedVisible(), c.shown);
    if (c.shown) {
      EXPECT_EQ(Part(u"activeOverlay")->GetRect().width, c.width);
    }
    EXPECT_EQ(Part(u"percentCompleteLabel")->GetText(), String(c.text));
  }
  // Initialize hid this label, and nothing in the bar shows it again.
  EXPECT_FALSE(Part(u"timeRemainingLabel")->IsMarkedVisible());
  EXPECT_FALSE(bar->IsFocusable());
}

}  // namespace
