// Levels with handlers of their own: the outer level answers first, an
// answer of 0 goes on to the level below, and a distributor that drops its
// clients takes every level's binding with it.

#include <string>
#include <vector>

#include "ControlBase/Control/ControlWithHandler.h"
#include "ControlFixture.h"

namespace {

using namespace VN;
using namespace VN::Testing;

constexpr const WCHAR *kPing = u"NID_HANDLER_LEVEL_PING";

// What the levels heard, outermost first.
std::vector<std::string> levelsHeard;

// A level binding its own member for the ping: it notes its name and
// answers `answer`.
template <class Base>
class PingLevel : public LControlWithHandler<PingLevel<Base>, Base> {
  using Level = LControlWithHandler<PingLevel<Base>, Base>;

 public:
  using Level::Level;

  void Bind(const RCPtr<LNotificationDistributor> &sender, const char *levelName) {
    name = levelName;
    this->CreateOwnHandler().Register(&PingLevel::OnPing, sender, kPing);
  }
  bool IsBound(const RCPtr<LNotificationDistributor> &sender) const {
    typename Level::OwnHandler::Callback callback = nullptr;
    UINT mask = 0;
    return this->GetOwnHandler() && SUCCEEDED(this->GetOwnHandler()->GetRegistration(sender, kPing, callback, mask));
  }

  HRESULT answer = 0;

 private:
  HRESULT OnPing(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &) {
    levelsHeard.push_back(name);
    return answer;
  }

  const char *name = "";
};

using InnerLevel = PingLevel<LControl>;
using OuterLevel = PingLevel<InnerLevel>;

class ControlWithHandlerTest : public ControlFixture {
 protected:
  void SetUp() override {
    levelsHeard.clear();
    top = MakeTop();
    sender = RCPtr<LNotificationDistributor>(Make(top, u"sender").Get());
    levels = RCPtr<OuterLevel>(LControl::Create<OuterLevel>(top, Descriptor(u"levels")));
  }

  void BindBothLevels() {
    levels->Bind(sender, "outer");
    levels->InnerLevel::Bind(sender, "inner");
  }

  RCPtr<LControl> top;
  RCPtr<LNotificationDistributor> sender;
  RCPtr<OuterLevel> levels;
};

TEST_F(ControlWithHandlerTest, WithoutHandlersANotificationGoesToTheBase) {
  EXPECT_EQ(levels->ReceiveNotification(sender, LNotification::Create(kPing)), 0);
  EXPECT_TRUE(levelsHeard.empty());
}

TEST_F(ControlWithHandlerTest, TheOuterLevelAnswersFirstAndZeroGoesOn) {
  BindBothLevels();
  const struct {
    HRESULT outer, inner, result;
    std::vector<std::string> heard;
  } cases[] = {
      {0, 0, 0, {"outer", "inner"}},
      {0, 7, 7, {"outer", "inner"}},
      {1, 7, 1, {"outer"}},
  };
  for (const auto &c : cases) {
    levelsHeard.clear();
    levels->answer = c.outer;
    levels->InnerLevel::answer = c.inner;
    EXPECT_EQ(levels->ReceiveNotification(sender, LNotification::Create(kPing)), c.result);
    EXPECT_EQ(levelsHeard, c.heard);
  }
  // The distributor's own delivery takes the same road.
  levelsHeard.clear();
  levels->answer = 0;
  sender->SendNotification(LNotification::Create(kPing));
  EXPECT_EQ(levelsHeard, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(ControlWithHandlerTest, ADistributorDroppingItsClientsUnbindsEveryLevel) {
  BindBothLevels();
  ASSERT_TRUE(levels->IsBound(sender));
  ASSERT_TRUE(levels->InnerLevel::IsBound(sender));
  sender->UnregisterAllClients();
  EXPECT_FALSE(levels->IsBound(sender));
  EXPECT_FALSE(levels->InnerLevel::IsBound(sender));
  sender->SendNotification(LNotification::Create(kPing));
  EXPECT_TRUE(levelsHeard.empty());
}

}  // namespace
