// Binding member functions to (distributor, id) pairs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Notification/NotificationHandler.h"
#include "NotificationTestSupport.h"

namespace VN::Testing {

// Two levels that each own a handler, the way controls chain them: the derived
// level dispatches first and lets the base see what it answers with 0.
class HandlerBaseOwner : public LNotificationClient {
 public:
  // The handler gets this owner so that it can call the bound members on it.
  HandlerBaseOwner() : baseHandler(new LNotificationHandler<HandlerBaseOwner>(this)) {}

  // The base level answers with whatever its own handler returns.
  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &sender,
                              const RCPtr<LNotification> &notification) override {
    return baseHandler->Dispatch(sender, notification);
  }
  // The handler binding is dropped before the registration on the distributor is removed.
  HRESULT UnregisterNotification(const RCPtr<LNotificationDistributor> &distributor, const WCHAR *id) override {
    baseHandler->Unregister(distributor, id);
    return LNotificationClient::UnregisterNotification(distributor, id);
  }

  // Returns 0 so that the test can tell that the base level was reached.
  HRESULT OnBase(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &) {
    calls.push_back("base");
    return 0;
  }

  RCPtr<LNotificationHandler<HandlerBaseOwner>> baseHandler;
  // Shared by both levels, because OnA and OnB in the derived class write into the same vector.
  std::vector<std::string> calls;
};

class HandlerOwner : public HandlerBaseOwner {
 public:
  // The derived level gets its own handler, separate from baseHandler, and each dispatches only
  // its own bindings.
  HandlerOwner() : handler(new LNotificationHandler<HandlerOwner>(this)) {}

  // A nonzero result from the derived handler ends dispatch. A result of 0 passes the notification
  // on to the base level.
  HRESULT ReceiveNotification(const RCPtr<LNotificationDistributor> &sender,
                              const RCPtr<LNotification> &notification) override {
    HRESULT result = handler->Dispatch(sender, notification);
    return result != 0 ? result : HandlerBaseOwner::ReceiveNotification(sender, notification);
  }
  // Unregistering runs down the chain: first the derived binding, then the base binding, then the
  // registration on the distributor.
  HRESULT UnregisterNotification(const RCPtr<LNotificationDistributor> &distributor, const WCHAR *id) override {
    handler->Unregister(distributor, id);
    return HandlerBaseOwner::UnregisterNotification(distributor, id);
  }

  // Stores the raw sender and notification pointers so the test can compare them with the objects
  // it sent.
  HRESULT OnA(const RCPtr<LNotificationDistributor> &sender, const RCPtr<LNotification> &notification) {
    calls.push_back("A");
    lastSender = sender.Get();
    lastNotification = notification.Get();
    return answer;
  }
  HRESULT OnB(const RCPtr<LNotificationDistributor> &, const RCPtr<LNotification> &) {
    calls.push_back("B");
    return answer;
  }

  RCPtr<LNotificationHandler<HandlerOwner>> handler;
  // The default of 1 keeps the base level out, and ZeroLetsTheBaseLevelSeeTheNotification sets it
  // to 0 to let the base level in.
  HRESULT answer = 1;
  // Raw pointers that own nothing and are only compared, never dereferenced.
  LNotificationDistributor *lastSender = nullptr;
  LNotification *lastNotification = nullptr;
};

namespace {

constexpr const WCHAR *kClick = u"NID_LEFT_CLICK";

class NotificationHandlerTest : public ::testing::Test {
 protected:
  std::vector<std::string> Calls() { return std::exchange(owner->calls, {}); }

  RCPtr<HandlerOwner> owner{new HandlerOwner};
  RCPtr<LNotificationDistributor> distributor = MakeDistributor();
  // A second distributor that no binding names, used to check that the sender must match.
  RCPtr<LNotificationDistributor> other = MakeDistributor();
};

// Register returns 0, and the bound member receives the sending distributor and the very
// notification object that was sent.
TEST_F(NotificationHandlerTest, BoundMemberIsCalledWithSenderAndNotification) {
  EXPECT_EQ(owner->handler->Register(&HandlerOwner::OnA, distributor, kClick), 0);
  RCPtr<LNotification> click = LNotification::Create(kClick);
  distributor->SendNotification(click);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"A"}));
  EXPECT_EQ(owner->lastSender, distributor.Get());
  EXPECT_EQ(owner->lastNotification, click.Get());
}

// Binding the same pair again returns 0 and keeps OnA as the member, but GetRegistration then
// reports the new mask 4.
TEST_F(NotificationHandlerTest, FirstBindingOfAPairStays) {
  owner->handler->Register(&HandlerOwner::OnA, distributor, kClick);
  EXPECT_EQ(owner->handler->Register(&HandlerOwner::OnB, distributor, kClick, 4), 0);
  distributor->SendNotification(LNotification::Create(kClick));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"A"}));
  LNotificationHandler<HandlerOwner>::Callback callback = nullptr;
  UINT mask = 0;
  EXPECT_EQ(owner->handler->GetRegistration(distributor, kClick, callback, mask), 0);
  EXPECT_EQ(callback, &HandlerOwner::OnA);
  EXPECT_EQ(mask, 4u);
}

// From the expected results: a sender with no binding gives 0, while the null sender and the bound
// distributor each give 1. Across the three calls the members run as B then A.
TEST_F(NotificationHandlerTest, OnlyTheBoundSenderMatches) {
  owner->handler->Register(&HandlerOwner::OnA, distributor, kClick);
  owner->handler->AddCallback(&HandlerOwner::OnB, kClick);
  RCPtr<LNotification> click = LNotification::Create(kClick);
  EXPECT_EQ(owner->handler->Dispatch(other, click), 0);
  EXPECT_EQ(owner->handler->Dispatch(RCPtr<LNotificationDistributor>(), click), 1);
  EXPECT_EQ(owner->handler->Dispatch(distributor, click), 1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"B", "A"}));
}

// A null distributor is an argument error, while an empty or null id is E_FAIL, and removing a
// pair that has no binding reports false.
TEST_F(NotificationHandlerTest, BindingResults) {
  EXPECT_EQ(owner->handler->Register(&HandlerOwner::OnA, RCPtr<LNotificationDistributor>(), kClick), E_INVALIDARG);
  EXPECT_EQ(owner->handler->Register(&HandlerOwner::OnA, distributor, u""), E_FAIL);
  EXPECT_EQ(owner->handler->AddCallback(&HandlerOwner::OnA, nullptr), E_FAIL);
  EXPECT_FALSE(owner->handler->Unregister(distributor, kClick));
  owner->handler->Register(&HandlerOwner::OnA, distributor, kClick);
  EXPECT_TRUE(owner->handler->Unregister(distributor, kClick));
  // The handler's Unregister drops only the binding; the registration on the distributor goes away
  // only through the client's UnregisterNotification.
  EXPECT_EQ(owner->GetRegistrationCount(), 1);  // the registration stays
  LNotificationHandler<HandlerOwner>::Callback callback = nullptr;
  UINT mask = 0;
  EXPECT_EQ(owner->handler->GetRegistration(distributor, kClick, callback, mask), E_FAIL);
  // A binding without a distributor has its member and no registration.
  mask = 7;
  ASSERT_EQ(owner->handler->AddCallback(&HandlerOwner::OnB, kClick), 0);
  // A binding with no distributor is looked up with a null sender and reports mask 0 in place of
  // the 7 written before.
  EXPECT_EQ(owner->handler->GetRegistration(RCPtr<LNotificationDistributor>(), kClick, callback, mask), 0);
  EXPECT_EQ(callback, &HandlerOwner::OnB);
  EXPECT_EQ(mask, 0u);
}

// With answer 0 the notification goes from OnA to OnBase; with answer 1 OnA alone handles it.
TEST_F(NotificationHandlerTest, ZeroLetsTheBaseLevelSeeTheNotification) {
  owner->handler->Register(&HandlerOwner::OnA, distributor, kClick);
  owner->baseHandler->Register(&HandlerBaseOwner::OnBase, distributor, kClick);
  owner->answer = 0;
  distributor->SendNotification(LNotification::Create(kClick));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"A", "base"}));
  owner->answer = 1;
  distributor->SendNotification(LNotification::Create(kClick));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"A"}));
}

// While the disabler lives, the registration is gone and nothing arrives. When it goes out of
// scope, the binding and the registration come back with the original mask 0x20.
TEST_F(NotificationHandlerTest, DisablerSuspendsTheBindingForItsScope) {
  owner->handler->Register(&HandlerOwner::OnA, distributor, kClick, 0x20);
  {
    CAutoNotificationDisabler<HandlerOwner> disabler(owner->handler, distributor, kClick);
    distributor->SendNotification(LNotification::Create(kClick));
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(owner->GetRegistrationCount(), 0);
  }
  distributor->SendNotification(LNotification::Create(kClick));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"A"}));
  UINT mask = 0;
  EXPECT_EQ(distributor->GetRegistrationMask(RCPtr<LNotificationClient>(owner), kClick, mask), 0);
  EXPECT_EQ(mask, 0x20u);
}

// With nothing bound for the pair, constructing the disabler throws
// Exception<FailedResultException>.
TEST_F(NotificationHandlerTest, DisablerWithoutABindingThrows) {
  try {
    CAutoNotificationDisabler<HandlerOwner> disabler(owner->handler, distributor, kClick);
    FAIL() << "no exception";
  } catch (const Exception<FailedResultException> &e) {
    // The text is compared whole, so any change to the class name, the function or the source
    // location reported in the message breaks this check.
    EXPECT_STREQ(e.what(),
                 "Failed Result : VNRESULT = 80004005 : VN::CAutoNotificationDisabler<class "
                 "VN::Testing::HandlerOwner>::CAutoNotificationDisabler : "
                 "Notification\\NotificationHandler : Line 249");
  }
}

}  // namespace
}  // namespace VN::Testing
