// Registration, synchronous delivery and the reference cycles they make.
#include <gtest/gtest.h>

#include <stdexcept>

#include "Notification/NotificationClientPool.h"
#include "Notification/NotificationID.h"
#include "NotificationTestSupport.h"

namespace VN::Testing {
namespace {

// The one id that every fixture client registers for and that Send uses by default.
constexpr const WCHAR *kId = u"NID_TEST_DELIVERY";

// Three recording clients, A, B and C, are registered in that order on one distributor, and each
// appends its name to the shared log when it receives a notification.
class NotificationDistributorTest : public ::testing::Test {
 protected:
  // The registration order A, B, C matters: delivery runs newest registration first, so an
  // untouched pass logs C, B, A.
  void SetUp() override {
    for (const char *name : {"A", "B", "C"}) {
      clients.push_back(MakeClient(&log, name));
      clients.back()->RegisterNotification(distributor, kId);
    }
  }

  // Maps a letter to its vector index, 'A' to 0 and 'C' to 2, so it is only valid for the three
  // fixture clients.
  RecordingClient &Client(char name) { return *clients[name - 'A']; }
  // A null or empty id makes Create give nothing, and SendNotification answers a null notification
  // with E_INVALIDARG, as NothingToDeliverGivesOne checks.
  HRESULT Send(const WCHAR *id = kId) { return distributor->SendNotification(LNotification::Create(id)); }
  // Hands back the log and leaves it empty, so each check sees only the deliveries since the
  // previous call.
  std::vector<std::string> TakeLog() { return std::exchange(log, {}); }

  // Declared first so that it is destroyed last, after the clients that were given its address.
  std::vector<std::string> log;
  RCPtr<LNotificationDistributor> distributor = MakeDistributor();
  std::vector<RCPtr<RecordingClient>> clients;
};

// Besides the newest-first order, the sender handed to A must be the distributor itself.
TEST_F(NotificationDistributorTest, NewestRegistrationReceivesFirst) {
  EXPECT_EQ(Send(), 0);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_EQ(Client('A').senders.at(0), distributor.Get());
}

TEST_F(NotificationDistributorTest, RegistrationsAreCountedAsInternalReferences) {
  // One per registration, plus one for the list of distributors with registrations.
  EXPECT_EQ(distributor->GetInternalReferenceCount(), 4);
  // Client A starts with one internal reference, matching its single registration.
  EXPECT_EQ(Client('A').GetInternalReferenceCount(), 1);
  // On success RegisterNotification returns the interned pointer for the id, not the caller's
  // text.
  EXPECT_EQ(Client('A').RegisterNotification(distributor, u"NID_TEST_OTHER"), InternNotificationID(u"NID_TEST_OTHER"));
  // A second id from the same client adds one registration reference and no second entry in the
  // list of distributors, so the count goes from 4 to 5.
  EXPECT_EQ(distributor->GetInternalReferenceCount(), 5);
  EXPECT_EQ(Client('A').GetInternalReferenceCount(), 2);
  // The client's registration count spans ids: kId plus NID_TEST_OTHER gives 2.
  EXPECT_EQ(Client('A').GetRegistrationCount(), 2);
}

// RegisterClient on a pair that already exists returns 1, and the only change it makes is to
// replace the mask.
TEST_F(NotificationDistributorTest, RegisteringAgainUpdatesTheMaskOnly) {
  RCPtr<LNotificationClient> a(clients[0]);
  EXPECT_EQ(distributor->RegisterClient(a, kId, 0x80000006), 1);
  UINT mask = 0;
  EXPECT_EQ(distributor->GetRegistrationMask(a, kId, mask), 0);
  EXPECT_EQ(mask, 0x80000006u);
  // The pool for the id reports a combined mask that equals A's new mask.
  EXPECT_EQ(distributor->FindClientPool(InternNotificationID(kId))->GetCombinedMask(), 0x80000006u);
  // Registering through the client again still returns the id but adds nothing: the counts stay at
  // 4, 1 and 3.
  EXPECT_EQ(Client('A').RegisterNotification(distributor, kId, 0), InternNotificationID(kId));
  EXPECT_EQ(distributor->GetInternalReferenceCount(), 4);
  EXPECT_EQ(Client('A').GetInternalReferenceCount(), 1);
  EXPECT_EQ(distributor->FindClientPool(InternNotificationID(kId))->GetRegistrationCount(), 3);
}

// Each of the three failures must leave the out parameter untouched, so the 7 written before them
// survives.
TEST_F(NotificationDistributorTest, MaskOfAMissingRegistrationIsAFailure) {
  UINT mask = 7;
  RCPtr<LNotificationClient> stranger(MakeClient(nullptr, "X"));
  EXPECT_EQ(distributor->GetRegistrationMask(stranger, kId, mask), E_FAIL);
  EXPECT_EQ(distributor->GetRegistrationMask(RCPtr<LNotificationClient>(clients[0]), u"NID_TEST_NEVER", mask), E_FAIL);
  EXPECT_EQ(distributor->GetRegistrationMask(RCPtr<LNotificationClient>(clients[0]), nullptr, mask), E_FAIL);
  EXPECT_EQ(mask, 7u);
}

// One change made from inside a receiver during the first Send; first is the log of that pass and
// second is the log of the following Send.
struct ChangeDuringDelivery {
  const char *name;
  char actor;   // the receiver that acts
  char target;  // the client it unregisters, or registers anew when '+'
  std::vector<std::string> first;
  std::vector<std::string> second;
};

class DeliveryChangeTest : public NotificationDistributorTest,
                           public ::testing::WithParamInterface<ChangeDuringDelivery> {};

// Each case checks that a pass visits every registration still present exactly once and never
// visits one added during the pass.
TEST_P(DeliveryChangeTest, EveryRemainingRegistrationIsVisitedOnce) {
  const ChangeDuringDelivery &change = GetParam();
  // D exists in every case but is registered only when target is '+'.
  RCPtr<RecordingClient> added = MakeClient(&log, "D");
  // The lambda captures by reference; change and added live until the end of the test, past both
  // Sends.
  Client(change.actor).onReceive = [&](const RCPtr<LNotification> &) {
    if (change.target == '+')
      added->RegisterNotification(distributor, kId);
    else
      Client(change.target).UnregisterNotification(distributor, kId);
    // Clearing the handler limits the change to the first pass, so the second Send shows only the
    // resulting registrations.
    Client(change.actor).onReceive = nullptr;
  };
  Send();
  EXPECT_EQ(TakeLog(), change.first);
  Send();
  EXPECT_EQ(TakeLog(), change.second);
}

// In OneNotReachedLeaves, C acts first and removes A before A's turn, so the first pass ends at B.
// In OneReachedLeaves, B removes C after C was served, so only the second pass lacks C. In
// NewcomerWaitsForTheNext, D joins during the pass, is skipped there, and comes first in the next
// pass as the newest registration.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeliveryChangeTest,
    ::testing::Values(ChangeDuringDelivery{"SelfLeaves", 'B', 'B', {"C", "B", "A"}, {"C", "A"}},
                      ChangeDuringDelivery{"NewestLeaves", 'C', 'C', {"C", "B", "A"}, {"B", "A"}},
                      ChangeDuringDelivery{"OneNotReachedLeaves", 'C', 'A', {"C", "B"}, {"C", "B"}},
                      ChangeDuringDelivery{"OneReachedLeaves", 'B', 'C', {"C", "B", "A"}, {"B", "A"}},
                      ChangeDuringDelivery{"NewcomerWaitsForTheNext", 'B', '+', {"C", "B", "A"}, {"D", "C", "B", "A"}}),
    [](const auto &info) { return std::string(info.param.name); });

// clients[1] is B. Dropping it inside its own delivery must not destroy it, because the pass still
// holds it until its receiver returns; it is destroyed once Send returns.
TEST_F(NotificationDistributorTest, AClientThatLeavesDuringItsDeliveryLivesUntilItReturns) {
  bool destroyed = false;
  Client('B').destroyed = &destroyed;
  Client('B').onReceive = [&](const RCPtr<LNotification> &) {
    clients[1].Reset();  // the last outside owner: the client unregisters itself
    EXPECT_FALSE(destroyed);
  };
  Send();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"C", "B", "A"}));
}

// C clears its handler before the inner Send so the nesting stops at one level. The inner pass
// logs C, B, A, and the outer pass then resumes after C with B and A.
TEST_F(NotificationDistributorTest, NestedDeliveryOfTheSameIdDoesNotCutTheOuterShort) {
  Client('C').onReceive = [&](const RCPtr<LNotification> &) {
    Client('C').onReceive = nullptr;
    Send();
  };
  Send();
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"C", "C", "B", "A", "B", "A"}));
}

// DeliverTo serves only the registration at the given position, here B's, and nobody else is
// logged. The expected 0 holds even though B's receiver removes A meanwhile.
TEST_F(NotificationDistributorTest, DeliverToReportsWhereTheRegistrationStandsAfterwards) {
  RCPtr<LNotificationDistributor::LNotificationClientPool> pool =
      distributor->FindClientPool(InternNotificationID(kId));
  Client('B').onReceive = [&](const RCPtr<LNotification> &) { Client('A').UnregisterNotification(distributor, kId); };
  EXPECT_EQ(pool->DeliverTo(distributor.Get(), 1, LNotification::Create(kId)), 0);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"B"}));
}

// 1 means nobody was registered for the id, whether the id was never used or every client has
// left. A null notification is an argument error instead.
TEST_F(NotificationDistributorTest, NothingToDeliverGivesOne) {
  EXPECT_EQ(Send(u"NID_TEST_NOBODY"), 1);
  EXPECT_EQ(distributor->SendNotification(RCPtr<LNotification>()), E_INVALIDARG);
  for (auto &client : clients) EXPECT_EQ(client->UnregisterNotification(distributor, kId), 0);
  EXPECT_EQ(Send(), 1);
  EXPECT_TRUE(TakeLog().empty());
}

// The results differ by call: a client with no registrations answers 1 even to null arguments,
// while a registered client answers E_INVALIDARG to a null distributor or to a null or empty id.
TEST_F(NotificationDistributorTest, UnregisteringResults) {
  RCPtr<RecordingClient> unregistered = MakeClient(&log, "X");
  EXPECT_EQ(unregistered->UnregisterNotification(RCPtr<LNotificationDistributor>(), nullptr), 1);
  EXPECT_EQ(Client('A').UnregisterNotification(RCPtr<LNotificationDistributor>(), kId), E_INVALIDARG);
  EXPECT_EQ(Client('A').UnregisterNotification(distributor, nullptr), E_INVALIDARG);
  EXPECT_EQ(Client('A').UnregisterNotification(distributor, u""), E_INVALIDARG);
  // A well-formed id that this client never registered gives 1, not an error.
  EXPECT_EQ(Client('A').UnregisterNotification(distributor, u"NID_TEST_NEVER"), 1);
  EXPECT_EQ(distributor->UnregisterClient(RCPtr<LNotificationClient>(), kId), E_INVALIDARG);
  EXPECT_EQ(distributor->RegisterClient(RCPtr<LNotificationClient>(), kId, 0), E_INVALIDARG);
  // An empty id passed to the distributor directly gives 1, whereas the client's
  // UnregisterNotification rejects an empty id with E_INVALIDARG.
  EXPECT_EQ(distributor->RegisterClient(RCPtr<LNotificationClient>(clients[0]), u"", 0), 1);
  // Failures of RegisterNotification show up as a null id pointer rather than an HRESULT.
  EXPECT_EQ(Client('A').RegisterNotification(RCPtr<LNotificationDistributor>(), kId), nullptr);
  EXPECT_EQ(Client('A').RegisterNotification(distributor, nullptr), nullptr);
}

// A client registered with kLatestPostedOnly is left out of a synchronous Send, so L never appears
// in the log.
TEST_F(NotificationDistributorTest, LatestPostedOnlyIgnoresSynchronousDelivery) {
  RCPtr<RecordingClient> latest = MakeClient(&log, "L");
  latest->RegisterNotification(distributor, kId, LNotificationDistributor::kLatestPostedOnly);
  EXPECT_EQ(Send(), 0);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"C", "B", "A"}));
}

// The exception must reach the caller, and B's reference count must return to its earlier value,
// so the pass releases its hold on B while the stack unwinds.
TEST_F(NotificationDistributorTest, ExceptionFromAReceiverPassesOutAndReleasesTheDelivery) {
  Client('B').onReceive = [](const RCPtr<LNotification> &) { throw std::runtime_error("receiver failed"); };
  LONG before = Client('B').GetRefCount();
  EXPECT_THROW(Send(), std::runtime_error);
  EXPECT_EQ(Client('B').GetRefCount(), before);
  Client('B').onReceive = nullptr;
  // Drops the partial log of the failed pass before the distributor is checked for full delivery
  // again.
  TakeLog();
  Send();
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"C", "B", "A"}));
}

// The client has three registrations on two distributors. Releasing its last outside pointer
// destroys it and removes every registration, which leaves first with only the test's own
// reference and no internal references.
TEST(NotificationCycleTest, ReleasingAClientUnregistersItEverywhere) {
  RCPtr<LNotificationDistributor> first = MakeDistributor();
  RCPtr<LNotificationDistributor> second = MakeDistributor();
  bool destroyed = false;
  RCPtr<RecordingClient> client = MakeClient(nullptr, "A");
  client->destroyed = &destroyed;
  client->RegisterNotification(first, u"NID_TEST_ONE");
  client->RegisterNotification(first, u"NID_TEST_TWO");
  client->RegisterNotification(second, u"NID_TEST_ONE");
  client.Reset();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(first->GetRegistrationCount(), 0);
  EXPECT_EQ(second->GetRegistrationCount(), 0);
  EXPECT_EQ(first->GetRefCount(), 1);
  EXPECT_EQ(first->GetInternalReferenceCount(), 0);
}

// Registrations hold the distributor: after the test's pointer is reset it survives through the
// raw pointer alive. Removing both registrations through UnregisterFromAll returns the count 2 and
// destroys the distributor.
TEST(NotificationCycleTest, RegistrationsKeepADistributorAlive) {
  bool destroyed = false;
  RCPtr<LNotificationDistributor> distributor(new ProbeDistributor(&destroyed));
  RCPtr<RecordingClient> client = MakeClient(nullptr, "A");
  client->RegisterNotification(distributor, u"NID_TEST_ONE");
  client->RegisterNotification(distributor, u"NID_TEST_TWO");
  LNotificationDistributor *alive = distributor.Get();
  distributor.Reset();
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(alive->GetRegistrationCount(), 2);
  EXPECT_EQ(client->UnregisterFromAll(), 2);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(client->GetInternalReferenceCount(), 0);
}

// Clearing from the distributor side must also empty each client's own records and internal
// references, so the distributor has to go through every client rather than just drop its own
// lists.
TEST(NotificationCycleTest, UnregisterAllClientsGoesThroughEachClient) {
  RCPtr<LNotificationDistributor> distributor = MakeDistributor();
  std::vector<std::string> log;
  RCPtr<RecordingClient> a = MakeClient(&log, "A");
  RCPtr<RecordingClient> b = MakeClient(&log, "B");
  a->RegisterNotification(distributor, u"NID_TEST_ONE");
  b->RegisterNotification(distributor, u"NID_TEST_ONE");
  b->RegisterNotification(distributor, u"NID_TEST_TWO");
  EXPECT_EQ(distributor->UnregisterAllClients(), 0);
  EXPECT_EQ(distributor->GetRegistrationCount(), 0);
  EXPECT_EQ(a->GetRegistrationCount(), 0);
  EXPECT_EQ(b->GetRegistrationCount(), 0);
  EXPECT_EQ(b->GetInternalReferenceCount(), 0);
  EXPECT_FALSE(distributor->IsClientRegistered(RCPtr<LNotificationClient>(b)));
}

}  // namespace
}  // namespace VN::Testing
