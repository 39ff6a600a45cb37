// The status bar: texts posted from another thread show at the next idle
// call, the latest only; a text set on the user-interface thread is not
// overwritten by older posted ones; a status bar held by nothing but its
// own queue's binding and its parent is freed with its tree.
#include <gtest/gtest.h>

#include <thread>

#include "StatusBarFixture.h"

namespace {

using namespace VN;
using namespace VN::Testing;

class StatusBarTest : public StatusBarFixture {};

TEST_F(StatusBarTest, PostedTextsShowTheLatestAtTheNextIdleCall) {
  RCPtr<LStatusBar> bar = MakeStatusBar(top);
  EXPECT_FALSE(bar->IsFocusable());
  std::thread worker([&] {
    for (const char16_t *text : {u"Connecting", u"Loading", u"Ready"})
      EXPECT_EQ(bar->PostStatusText(String(text)), S_OK);
  });
  worker.join();
  EXPECT_EQ(Shown(bar), "");
  Idle();
  EXPECT_EQ(Shown(bar), "Ready");
}

TEST_F(StatusBarTest, TextSetNowIsNotReplacedByOlderPostedTexts) {
  RCPtr<LStatusBar> bar = MakeStatusBar(top);
  bar->PostStatusText(String(u"Loading"));
  bar->PostStatusText(String(u"Still loading"));
  EXPECT_EQ(bar->SetStatusText(String(u"Saved")), S_OK);
  EXPECT_EQ(Shown(bar), "Saved");
  Idle();
  EXPECT_EQ(Shown(bar), "Saved");
}

class CountedStatusBar : public LStatusBar {
 public:
  using LStatusBar::LStatusBar;
  ~CountedStatusBar() override { ++destroyed; }
  static inline int destroyed = 0;
};

TEST_F(StatusBarTest, ItsOwnBindingDoesNotKeepItAlive) {
  CountedStatusBar::destroyed = 0;
  {
    RCPtr<LStatusBar> bar = MakeStatusBar<CountedStatusBar>(RCPtr<LControl>());
    bar->PostStatusText(String(u"Pending"));
  }
  EXPECT_EQ(CountedStatusBar::destroyed, 1);

  MakeStatusBar<CountedStatusBar>(top)->PostStatusText(String(u"Pending"));
  top->SetRootWindow(RCPtr<LRootWindow>());
  top.Reset();
  EXPECT_EQ(CountedStatusBar::destroyed, 2);
  top = MakeTop();
}

}  // namespace
