// The status view and its panels: streaming with its announcement, the LLM
// labels' visibility and texts, and what they show before any value.
#include <gtest/gtest.h>

#include <vector>

#include "HeardIds.h"
#include "Notification/NotificationCenterManager.h"
#include "ObjectBase/Holder.h"
#include "PanelUiStage.h"
#include "Protocol/ParamIds.h"
#include "ViewsSkin.h"

namespace PanelUiTesting {
namespace {

using VN::LLabel;

// Keeps the bool each "NID_GLOBAL_STREAMING_STATUS_CHANGED" carries.
class StreamingListener : public VN::LNotificationClient {
 public:
  HRESULT ReceiveNotification(const RCPtr<VN::LNotificationDistributor> &,
                              const RCPtr<VN::LNotification> &notification) override {
    auto *holder = dynamic_cast<VN::LHolder<bool> *>(notification->GetParameter().Get());
    heard.push_back(holder ? (holder->GetValue() ? 1 : 0) : -1);
    return 1;
  }
  std::vector<int> heard;
};

RCPtr<LLabel> LLMLabel(const PanelUiStage &stage, const char16_t *name) {
  return stage.Find<LLabel>({u"viewStatus", u"panelLLMStatus", name});
}

TEST(StatusViewTest, StreamingShowsItsTextAndAnnouncesEachChangeOnce) {
  PanelUiStage stage(PanelUiStage::Skin(ViewsXml()));
  ASSERT_TRUE(stage.Open());
  stage.DiscardQueued();
  RCPtr<StreamingListener> listener(new StreamingListener);
  listener->RegisterNotification(RCPtr<VN::LNotificationDistributor>(VN::LNotificationCenterManager::GetApplicationCenter()),
                                 u"NID_GLOBAL_STREAMING_STATUS_CHANGED");
  const RCPtr<LLabel> label = stage.Find<LLabel>({u"viewStatus", u"audioStatus", u"labelStreamingStatus"});
  stage.Deliver(ParamIdStreaming, BoolValue(true));
  EXPECT_EQ(TextOf(*label), "Streaming");
  stage.Deliver(ParamIdStreaming, BoolValue(false));
  EXPECT_EQ(TextOf(*label), "Not Streaming");
  EXPECT_EQ(listener->heard, (std::vector<int>{1, 0}));
  // Parameter 10 is accepted and changes nothing.
  stage.Deliver(ParamIdAudioStatusReserved, BoolValue(true));
  EXPECT_EQ(TextOf(*label), "Not Streaming");
  EXPECT_EQ(listener->heard.size(), 2u);
  listener->UnregisterFromAll();
}

TEST(StatusViewTest, LLMEnabledShowsOrHidesTheThreeLabelsTogether) {
  PanelUiStage stage(PanelUiStage::Skin(ViewsXml()));
  ASSERT_TRUE(stage.Open());
  stage.DiscardQueued();
  const char16_t *names[] = {u"labelLLMEnabledDisabled", u"labelSeparator", u"labelLLMOnOff"};
  for (bool enabled : {true, false, true}) {
    stage.Deliver(ParamIdLLMEnabled, BoolValue(enabled));
    for (const char16_t *name : names) EXPECT_EQ(LLMLabel(stage, name)->IsMarkedVisible(), enabled);
    EXPECT_EQ(TextOf(*LLMLabel(stage, u"labelLLMEnabledDisabled")), "Host Control Enabled");
  }
}

TEST(StatusViewTest, LLMOnSetsItsTextEvenWhileHidden) {
  PanelUiStage stage(PanelUiStage::Skin(ViewsXml()));
  ASSERT_TRUE(stage.Open());
  stage.DiscardQueued();
  stage.Deliver(ParamIdLLMEnabled, BoolValue(false));
  stage.Deliver(ParamIdLLMOn, BoolValue(true));
  EXPECT_EQ(TextOf(*LLMLabel(stage, u"labelLLMOnOff")), "LLM On");
  EXPECT_FALSE(LLMLabel(stage, u"labelLLMOnOff")->IsMarkedVisible());
  stage.Deliver(ParamIdLLMOn, BoolValue(false));
  EXPECT_EQ(TextOf(*LLMLabel(stage, u"labelLLMOnOff")), "LLM Off");
}

// The first visibility is the engine's parameter 12 when the view is made:
// empty (no broker) hides, true shows.
TEST(StatusViewTest, TheLabelsStartAsTheEnginesParameter12) {
  {
    PanelUiStage stage(PanelUiStage::Skin(ViewsXml()));
    ASSERT_TRUE(stage.Open());
    EXPECT_FALSE(LLMLabel(stage, u"labelLLMOnOff")->IsMarkedVisible());
    EXPECT_FALSE(LLMLabel(stage, u"labelSeparator")->IsMarkedVisible());
    EXPECT_EQ(TextOf(*stage.Find<LLabel>({u"viewStatus", u"labelAttachedState"})), "NOT_SET");
  }
  PanelUiStage stage(PanelUiStage::Skin(ViewsXml()));
  stage.SetEngineValue(ParamIdLLMEnabled, BoolValue(true));
  ASSERT_TRUE(stage.Open());
  EXPECT_TRUE(LLMLabel(stage, u"labelLLMOnOff")->IsMarkedVisible());
}

// A status view without its LLM panel: the attach label is still bound only
// when it comes before the missing part; later uses skip what is missing.
TEST(StatusViewTest, MissingPartsAreSkipped) {
  PanelUiStage stage(PanelUiStage::Skin(WithoutPart(ViewsXml(), "panelLLMStatus")));
  ASSERT_TRUE(stage.Open());
  stage.DiscardQueued();
  stage.Deliver(ParamIdLLMEnabled, BoolValue(true));
  stage.Deliver(ParamIdLLMOn, BoolValue(true));
  stage.Deliver(ParamIdAttachedState, BoolValue(true));
  // "labelAttachedState" is looked up after "panelLLMStatus": unbound.
  EXPECT_EQ(TextOf(*stage.Find<LLabel>({u"viewStatus", u"labelAttachedState"})), "NOT_SET");
  stage.Deliver(ParamIdStreaming, BoolValue(true));
  EXPECT_EQ(TextOf(*stage.Find<LLabel>({u"viewStatus", u"audioStatus", u"labelStreamingStatus"})), "Streaming");
}

}  // namespace
}  // namespace PanelUiTesting
