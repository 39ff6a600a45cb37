// The tab control: tabs and pages paired by name, the first tab in tab
// order selected at initialisation, clicks that swap the selection and
// report the page, and the holders it cannot work without.
#include "Controls/Layout/TabControl.h"

#include <gtest/gtest.h>

#include <vector>

#include "ControlFixture.h"
#include "Controls/Buttons/Button.h"
#include "PointerSteps.h"

namespace {

using namespace VN;
using namespace VN::Testing;

// The pages "NID_TAB_SELECTED" carried, null for none.
class TabLog : public LNotificationClient {
 public:
  // The parameter is cast to LControl, so a missing page is logged as null.
  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &,
                              const RCPtr<LNotification> &notification) override {
    pages.push_back(dynamic_cast<LControl *>(notification->GetParameter().Get()));
    return S_OK;
  }
  std::vector<LControl *> pages;
};

// The false holder flags leave that holder out, and empty lists give a holder with no children.
struct TabLayout {
  // Button names in insertion order, with their tab stops.
  std::vector<std::pair<const char16_t *, LONG>> buttons;
  std::vector<const char16_t *> pages;
  bool buttonHolder = true;
  bool pageHolder = true;
};

class TabControlTest : public ControlFixture {
 protected:
  TabControlTest() {
    services.active = true;
    top = MakeTop();
    root->SetRootControl(top);
  }
  ~TabControlTest() override {
    // The log stops listening before the control tree is torn down.
    log->UnregisterFromAll();
    root->SetRootControl(RCPtr<LControl>());
  }

  // Made as LControl::Create makes it; Initialize's result.
  HRESULT MakeTabs(const TabLayout &layout) {
    // Builds the control in the order Create uses, but keeps Initialize's result, which the
    // failure cases check. The children are added before Initialize so that it finds them.
    tabs = RCPtr<LControl>(new LTabControl(top, String(u"tabs")));
    tabs->ApplyDescriptor(Descriptor(u"tabs", At(0, 0, 300, 200)));
    if (layout.buttonHolder) {
      const RCPtr<LControl> holder = LControl::Create<LPanel>(tabs, Descriptor(u"buttonHolder", At(0, 0, 300, 20)));
      double x = 0;
      for (const auto &[name, tabStop] : layout.buttons) {
        RCPtr<LControlDescriptor> descriptor = Descriptor(name, At(x, 0, 40, 20));
        // Tab stops set the tab order that SelectTabAt(0) uses in Initialize.
        descriptor->layoutDescriptor->tabStop = tabStop;
        LControl::Create<LButton>(holder, descriptor);
        x += 50;
      }
    }
    if (layout.pageHolder) {
      const RCPtr<LControl> holder = LControl::Create<LPanel>(tabs, Descriptor(u"pageHolder", At(0, 20, 300, 180)));
      for (const char16_t *name : layout.pages) Make(holder, name, At(0, 0, 300, 180));
    }
    const HRESULT result = tabs->Initialize();
    tabs->OnInitialized();
    // The log registers only after initialisation; the selection made there sends no notification
    // in any case.
    log->RegisterNotification(RCPtr<LNotificationDistributor>(tabs), u"NID_TAB_SELECTED");
    return result;
  }
  LTabControl &Tabs() { return static_cast<LTabControl &>(*tabs); }
  const RCPtr<LControl> &Button(const char16_t *name) {
    return tabs->FindChildControl(String(u"buttonHolder"))->FindChildControl(String(name));
  }
  const RCPtr<LControl> &Page(const char16_t *name) {
    return tabs->FindChildControl(String(u"pageHolder"))->FindChildControl(String(name));
  }
  void Click(const char16_t *name) { pointer.Click(Button(name)); }

  RCPtr<LControl> top;
  RCPtr<LControl> tabs;
  RCPtr<TabLog> log{new TabLog};
  PointerSteps pointer{services, *app, *root};
};

TEST_F(TabControlTest, TheFirstTabInTabOrderIsSelectedAndAClickSwapsButtonsAndPages) {
  // B comes first in tab order although A was added first.
  ASSERT_EQ(MakeTabs({{{u"A", 2}, {u"B", 1}}, {u"A", u"B"}}), S_OK);
  // B wins because its tab stop of 1 comes before A's 2, even though A was inserted first.
  EXPECT_EQ(Button(u"B")->GetValue(), 1.0);
  EXPECT_EQ(Button(u"A")->GetValue(), 0.0);
  EXPECT_TRUE(Page(u"B")->IsMarkedVisible());
  EXPECT_FALSE(Page(u"A")->IsMarkedVisible());
  EXPECT_EQ(Tabs().GetSelectedName(), String(u"B"));
  // Initialize selects without notifying; only clicks send "NID_TAB_SELECTED".
  EXPECT_TRUE(log->pages.empty());

  Click(u"A");
  EXPECT_EQ(Button(u"A")->GetValue(), 1.0);
  EXPECT_EQ(Button(u"B")->GetValue(), 0.0);
  EXPECT_TRUE(Page(u"A")->IsMarkedVisible());
  EXPECT_FALSE(Page(u"B")->IsMarkedVisible());
  // A click on the tab already selected still sends the notification.
  Click(u"A");  // the selected tab again: announced again
  EXPECT_EQ(log->pages, (std::vector<LControl *>{Page(u"A").Get(), Page(u"A").Get()}));
  // Page B was inserted second, so its index is 1.
  EXPECT_EQ(Tabs().FindPageIndex(String(u"B")), 1);
  EXPECT_EQ(Tabs().FindPageIndex(String(u"b")), -1);  // names are case-sensitive
}

TEST_F(TabControlTest, ATabWithoutAPageHidesEveryPageAndReportsNone) {
  // Button C has no page of its name.
  ASSERT_EQ(MakeTabs({{{u"A", 0}, {u"C", 0}}, {u"A", u"B"}}), S_OK);
  Click(u"C");
  EXPECT_EQ(Button(u"C")->GetValue(), 1.0);
  EXPECT_FALSE(Page(u"A")->IsMarkedVisible());
  EXPECT_FALSE(Page(u"B")->IsMarkedVisible());
  // No page has the name C, so every page is hidden and null is logged.
  EXPECT_EQ(log->pages, std::vector<LControl *>{nullptr});
}

TEST_F(TabControlTest, MissingHoldersOrButtonsFailInitializeAndBadIndicesFailSelection) {
  struct Case {
    const char *what;
    TabLayout layout;
  };
  // The empty button holder fails the index check in SelectTabAt. The missing page holder fails in
  // SelectTab after the buttons are set.
  const Case cases[] = {
      {"no button holder", {{}, {u"A"}, false, true}},
      {"an empty button holder", {{}, {u"A"}, true, true}},
      {"no page holder", {{{u"A", 0}}, {}, true, false}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MakeTabs(c.layout), E_FAIL);
    // Removing the failed control from top does not clear `tabs`, so the check that follows reads
    // the button from the last case.
    top->GetChildren().Remove(tabs.Get());
  }
  // Without the page holder the buttons are set all the same.
  EXPECT_EQ(Button(u"A")->GetValue(), 1.0);

  ASSERT_EQ(MakeTabs({{{u"A", 0}, {u"B", 0}}, {u"A", u"B"}}), S_OK);
  EXPECT_EQ(Tabs().SelectTabAt(-1), E_FAIL);
  // Both -1 and 2 are rejected, and the selection stays A.
  EXPECT_EQ(Tabs().SelectTabAt(2), E_FAIL);
  EXPECT_EQ(Tabs().GetSelectedName(), String(u"A"));
  EXPECT_EQ(Tabs().SelectTabAt(1), S_OK);
  EXPECT_TRUE(Page(u"B")->IsMarkedVisible());
}

TEST_F(TabControlTest, AHolderOfAnotherClassCountsAsMissing) {
  tabs = RCPtr<LControl>(new LTabControl(top, String(u"tabs")));
  tabs->ApplyDescriptor(Descriptor(u"tabs", At(0, 0, 300, 200)));
  // The holder is not made as an LPanel, so FindPanel's cast yields null.
  const RCPtr<LControl> holder = Make(tabs, u"buttonHolder", At(0, 0, 300, 20));
  LControl::Create<LButton>(holder, Descriptor(u"A", At(0, 0, 40, 20)));
  LControl::Create<LPanel>(tabs, Descriptor(u"pageHolder", At(0, 20, 300, 180)));
  EXPECT_EQ(tabs->Initialize(), E_FAIL);
}

}  // namespace

namespace {

TEST_F(TabControlTest, ASkinChangeKeepsTheSelectedTab) {
  // Registering these class names lets the descriptor tree create the holders and buttons.
  factory->RegisterControlCreateFunction(String(u"Framework.Panel"), &LControl::Create<LPanel>);
  factory->RegisterControlCreateFunction(String(u"Framework.Button"), &LControl::Create<LButton>);
  RCPtr<LControlDescriptor> descriptor = Descriptor(u"tabs", At(0, 0, 300, 200));
  RCPtr<LControlDescriptor> buttons = Descriptor(u"buttonHolder", At(0, 0, 300, 20));
  RCPtr<LControlDescriptor> pages = Descriptor(u"pageHolder", At(0, 20, 300, 180));
  buttons->className = pages->className = u"Framework.Panel";
  for (const char16_t *name : {u"A", u"B"}) {
    RCPtr<LControlDescriptor> button = Descriptor(name, At(name[0] == u'A' ? 0 : 50, 0, 40, 20));
    button->className = u"Framework.Button";
    buttons->AddChild(button);
    pages->AddChild(Descriptor(name, At(0, 0, 300, 180)));
  }
  descriptor->AddChild(buttons);
  descriptor->AddChild(pages);
  tabs = LControl::Create<LTabControl>(top, descriptor);
  Click(u"B");
  ASSERT_TRUE(Page(u"B")->IsMarkedVisible());

  // The tab control itself selects B again from its stored name after the skin is reapplied.
  tabs->ApplyDescriptor(descriptor);  // the skin's pages are all visible
  EXPECT_EQ(Button(u"B")->GetValue(), 1.0);
  EXPECT_EQ(Button(u"A")->GetValue(), 0.0);
  EXPECT_TRUE(Page(u"B")->IsMarkedVisible());
  EXPECT_FALSE(Page(u"A")->IsMarkedVisible());
}

}  // namespace
