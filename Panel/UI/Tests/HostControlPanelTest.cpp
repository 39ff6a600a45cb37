// The host control panel: a click asks for the inverted parameter 11, the
// device's value sets the check mark, and the inert button sends nothing.
#include <gtest/gtest.h>

#include "PanelUiStage.h"
#include "Protocol/ParamIds.h"
#include "ViewsSkin.h"

namespace PanelUiTesting {
namespace {

using VN::LButton;

RCPtr<LButton> HostButton(const PanelUiStage &stage, const char16_t *name) {
  return stage.Find<LButton>({u"viewDevice", u"panelHostControl", name});
}

TEST(HostControlPanelTest, AClickAsksForTheInvertedStateAndTheMarkFollowsOnlyTheDevice) {
  PanelUiStage stage(PanelUiStage::Skin(ViewsXml()));
  ASSERT_TRUE(stage.Open());
  stage.DiscardQueued();
  const RCPtr<LButton> monitor = HostButton(stage, u"buttonASIOMonitor");
  ASSERT_TRUE(monitor);

  stage.Click(monitor);
  ASSERT_EQ(stage.app->sent.size(), 1u);
  EXPECT_EQ(stage.app->sent[0].id, ParamIdASIOMonitor);
  EXPECT_EQ(stage.app->sent[0].value.GetType(), BoolValue(true).GetType());
  EXPECT_TRUE(stage.app->sent[0].value.GetBool());
  EXPECT_EQ(monitor->GetValue(), 0.0);  // no answer yet: the mark stays

  stage.Deliver(ParamIdASIOMonitor, BoolValue(true));
  EXPECT_EQ(monitor->GetValue(), 1.0);
  EXPECT_EQ(stage.app->sent.size(), 1u);  // the device's value is not sent back

  stage.Click(monitor);
  ASSERT_EQ(stage.app->sent.size(), 2u);
  EXPECT_FALSE(stage.app->sent[1].value.GetBool());

  stage.Deliver(ParamIdASIOMonitor, BoolValue(false));
  EXPECT_EQ(monitor->GetValue(), 0.0);
  EXPECT_EQ(stage.app->sent.size(), 2u);
}

TEST(HostControlPanelTest, TheHighPerformanceButtonSendsNothing) {
  PanelUiStage stage(PanelUiStage::Skin(ViewsXml()));
  ASSERT_TRUE(stage.Open());
  stage.DiscardQueued();
  const RCPtr<LButton> inert = HostButton(stage, u"buttonHighPerformance");
  ASSERT_TRUE(inert);
  stage.Click(inert);
  stage.Drain();
  EXPECT_TRUE(stage.app->sent.empty());
  EXPECT_EQ(HostButton(stage, u"buttonASIOMonitor")->GetValue(), 0.0);
}

}  // namespace
}  // namespace PanelUiTesting
