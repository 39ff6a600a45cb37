// Posting through a queue and processing it on the user-interface thread.
#include <gtest/gtest.h>

#include <stdexcept>

#include "Notification/NotificationID.h"
#include "Notification/NotificationQueue.h"
#include "NotificationTestSupport.h"
#include "ObjectBase/Holder.h"

namespace VN::Testing {
namespace {

class NotificationQueueTest : public ::testing::Test {
 protected:
  // The queue is bound to the distributor before the client registers. Registering for NID_IDLE
  // lets the tests see the idle notification that a pass can end with.
  void SetUp() override {
    ASSERT_EQ(queue->SetDistributor(distributor), 0);
    for (const WCHAR *id : {u"NID_TEST_A", u"NID_TEST_B", u"NID_TEST_C", u"NID_IDLE"})
      client->RegisterNotification(distributor, id);
  }
  // Pooling is a global switch, so it is turned off after each test, including
  // RecycledNotificationDeliversOnlyItsNewestPosting.
  void TearDown() override { LNotification::SetPoolingEnabled(false); }

  // Each post is a new notification whose LHolder<int> value lets tests check the order of
  // arrival; the result is Enqueue's.
  HRESULT Post(const WCHAR *id, int value = 0) {
    return queue->Enqueue(LNotification::Create(id, RCPtr<LRefCountedObject>(LHolder<int>::Create(value))));
  }
  // The ids received since the last call, as text.
  std::vector<std::string> Received() {
    // Converts each received id back to narrow text and then clears the record, so each call
    // reports only the arrivals since the previous call.
    std::vector<std::string> ids;
    for (const auto &n : client->received) ids.push_back(GetNotificationIDText(n->GetID()).ToNarrow().GetChars());
    client->received.clear();
    return ids;
  }

  RCPtr<LNotificationDistributor> distributor = MakeDistributor();
  // Built without a distributor; SetUp binds it, and a second SetDistributor fails, as
  // UnboundQueueRefusesAndDeliversNothing checks.
  RCPtr<LNotificationQueue> queue{new LNotificationQueue};
  RCPtr<RecordingClient> client = MakeClient(nullptr, "client");
};

// Posting delivers nothing until a pass runs. A pass with true delivers in posting order and then
// NID_IDLE; false means the queue was left empty, and a pass with false on an empty queue sends no
// idle.
TEST_F(NotificationQueueTest, PassDeliversInPostingOrderThenIdle) {
  Post(u"NID_TEST_A");
  Post(u"NID_TEST_B");
  Post(u"NID_TEST_C");
  EXPECT_TRUE(Received().empty());
  EXPECT_FALSE(queue->ProcessQueue(true));
  EXPECT_EQ(Received(), (std::vector<std::string>{"NID_TEST_A", "NID_TEST_B", "NID_TEST_C", "NID_IDLE"}));
  EXPECT_FALSE(queue->ProcessQueue(false));
  EXPECT_TRUE(Received().empty());
}

TEST_F(NotificationQueueTest, EmptyQueueSendsOnlyIdle) {
  EXPECT_FALSE(queue->ProcessQueue(true));
  EXPECT_EQ(Received(), (std::vector<std::string>{"NID_IDLE"}));
}

// B, posted while A is being delivered, stays for the next pass; true reports that something is
// still queued.
TEST_F(NotificationQueueTest, PostedDuringAPassWaitsForTheNext) {
  client->onReceive = [&](const RCPtr<LNotification> &n) {
    if (n->GetID() == InternNotificationID(u"NID_TEST_A")) Post(u"NID_TEST_B");
  };
  Post(u"NID_TEST_A");
  EXPECT_TRUE(queue->ProcessQueue(false));
  EXPECT_EQ(Received(), (std::vector<std::string>{"NID_TEST_A"}));
  EXPECT_FALSE(queue->ProcessQueue(false));
  EXPECT_EQ(Received(), (std::vector<std::string>{"NID_TEST_B"}));
}

// The inner pass, entered from A's receiver, delivers no queued item and sends only NID_IDLE, and
// the outer pass then continues with B. inner stops a second entry.
TEST_F(NotificationQueueTest, ReentrantPassSendsOnlyIdle) {
  bool inner = false;
  client->onReceive = [&](const RCPtr<LNotification> &n) {
    if (n->GetID() != InternNotificationID(u"NID_TEST_A") || inner) return;
    inner = true;
    queue->ProcessQueue(true);
  };
  Post(u"NID_TEST_A");
  Post(u"NID_TEST_B");
  EXPECT_FALSE(queue->ProcessQueue(false));
  EXPECT_EQ(Received(), (std::vector<std::string>{"NID_TEST_A", "NID_IDLE", "NID_TEST_B"}));
}

// The queued mark makes both this queue and another queue refuse the same object until a pass
// delivers it and clears the mark; after that it can be enqueued again.
TEST_F(NotificationQueueTest, ObjectQueuedAlreadyIsRefused) {
  RCPtr<LNotification> notification = LNotification::Create(u"NID_TEST_A");
  EXPECT_EQ(queue->Enqueue(notification), 0);
  EXPECT_TRUE(notification->IsQueued());
  EXPECT_EQ(queue->Enqueue(notification), E_INVALIDARG);
  RCPtr<LNotificationQueue> other(new LNotificationQueue);
  other->SetDistributor(distributor);
  EXPECT_EQ(other->Enqueue(notification), E_INVALIDARG);
  EXPECT_EQ(queue->Enqueue(RCPtr<LNotification>()), E_INVALIDARG);
  queue->ProcessQueue(false);
  EXPECT_FALSE(notification->IsQueued());
  EXPECT_EQ(Received(), (std::vector<std::string>{"NID_TEST_A"}));
  EXPECT_EQ(queue->Enqueue(notification), 0);
}

TEST_F(NotificationQueueTest, FullRingGrowsAndKeepsOrder) {
  // Start the ring away from slot 0, so that it grows around the wrap.
  for (int i = 0; i < 100; ++i) Post(u"NID_TEST_A", -1);
  queue->ProcessQueue(false);
  client->received.clear();
  // Every one of the 300 posts must be accepted, which forces the ring to grow while its start is
  // away from slot 0.
  for (int i = 0; i < 300; ++i) ASSERT_EQ(Post(u"NID_TEST_A", i), 0);
  EXPECT_FALSE(queue->ProcessQueue(false));
  ASSERT_EQ(client->received.size(), 300u);
  // Value i arriving at position i shows that growth kept the posting order across the wrap.
  for (int i = 0; i < 300; ++i) {
    RCPtr<LHolder<int>> value(client->received[i]->GetParameter());
    ASSERT_EQ(value->GetValue(), i);
  }
}

// The ordinary client gets both posts of NID_TEST_A, while the latest-only client gets one: the
// one carrying value 2.
TEST_F(NotificationQueueTest, LatestPostedOnlyReceivesTheLastOfItsId) {
  RCPtr<RecordingClient> latest = MakeClient(nullptr, "latest");
  latest->RegisterNotification(distributor, u"NID_TEST_A", LNotificationDistributor::kLatestPostedOnly);
  Post(u"NID_TEST_A", 1);
  Post(u"NID_TEST_A", 2);
  queue->ProcessQueue(false);
  EXPECT_EQ(client->received.size(), 2u);
  ASSERT_EQ(latest->received.size(), 1u);
  EXPECT_EQ(RCPtr<LHolder<int>>(latest->received[0]->GetParameter())->GetValue(), 2);
  // Delivered once: sending the same object again does not reach it.
  distributor->SendNotification(latest->received[0]);
  EXPECT_EQ(latest->received.size(), 1u);
}

// Without a distributor, Enqueue fails without setting the mark, and a pass delivers nothing, not
// even idle.
TEST_F(NotificationQueueTest, UnboundQueueRefusesAndDeliversNothing) {
  RCPtr<LNotificationQueue> unbound(new LNotificationQueue);
  RCPtr<LNotification> notification = LNotification::Create(u"NID_TEST_A");
  EXPECT_EQ(unbound->Enqueue(notification), E_FAIL);
  EXPECT_FALSE(notification->IsQueued());
  EXPECT_FALSE(unbound->ProcessQueue(true));
  // The fixture queue is already bound, so binding it again fails.
  EXPECT_EQ(queue->SetDistributor(distributor), E_FAIL);
}

// The posting receiver enqueues a new notification each time it receives one, so the original
// never gets the mark and can be posted twice. Both copies share the original's parameter.
TEST_F(NotificationQueueTest, PostingReceiverPostsACopyWithTheSameParameter) {
  RCPtr<LNotification> original =
      LNotification::Create(u"NID_TEST_B", RCPtr<LRefCountedObject>(LHolder<int>::Create(7)));
  RCPtr<LNotificationReceiver> poster = queue->GetPostingReceiver();
  poster->ReceiveNotification(distributor, original);
  poster->ReceiveNotification(distributor, original);
  EXPECT_FALSE(original->IsQueued());
  queue->ProcessQueue(false);
  ASSERT_EQ(client->received.size(), 2u);
  EXPECT_NE(client->received[0].Get(), original.Get());
  EXPECT_EQ(client->received[0]->GetParameter().Get(), original->GetParameter().Get());
  // The posting receiver holds no registration to remove, so it answers E_FAIL.
  EXPECT_EQ(poster->UnregisterNotification(distributor, u"NID_TEST_B"), E_FAIL);
}

// After ReleaseQueue, the pending post is dropped and the queue hands out no posting receiver. The
// old receiver, Enqueue, SetDistributor and ProcessQueue all do nothing, and the queue keeps no
// internal references.
TEST_F(NotificationQueueTest, ReleasedQueueRefusesAndItsPostingReceiverDoesNothing) {
  RCPtr<LNotificationReceiver> poster = queue->GetPostingReceiver();
  Post(u"NID_TEST_A");
  queue->ReleaseQueue();
  EXPECT_FALSE(queue->GetPostingReceiver());
  poster->ReceiveNotification(distributor, LNotification::Create(u"NID_TEST_A"));
  EXPECT_EQ(Post(u"NID_TEST_A"), E_FAIL);
  EXPECT_EQ(queue->SetDistributor(distributor), E_FAIL);
  EXPECT_FALSE(queue->ProcessQueue(true));
  EXPECT_TRUE(Received().empty());
  EXPECT_EQ(queue->GetInternalReferenceCount(), 0);
}

// DiscardQueued returns false, drops the undelivered notification and clears its mark, so the next
// pass has nothing to deliver.
TEST_F(NotificationQueueTest, DiscardDropsUndeliveredAndClearsTheMark) {
  RCPtr<LNotification> notification = LNotification::Create(u"NID_TEST_A");
  queue->Enqueue(notification);
  EXPECT_FALSE(queue->DiscardQueued());
  EXPECT_FALSE(notification->IsQueued());
  queue->ProcessQueue(false);
  EXPECT_TRUE(Received().empty());
}

// A receiver that throws ends the pass; the queue stays usable and delivers
// the rest on the next pass, without the one that failed.
TEST_F(NotificationQueueTest, ExceptionInAPassLeavesTheQueueWorking) {
  // Compared by object, so only this one notification throws and the posted B and C do not.
  RCPtr<LNotification> failing = LNotification::Create(u"NID_TEST_A");
  client->onReceive = [&](const RCPtr<LNotification> &n) {
    if (n.Get() == failing.Get()) throw std::runtime_error("receiver failed");
  };
  queue->Enqueue(failing);
  Post(u"NID_TEST_B");
  Post(u"NID_TEST_C");
  EXPECT_THROW(queue->ProcessQueue(true), std::runtime_error);
  // The failed notification has already left the queue with its mark cleared, so the next pass
  // does not retry it.
  EXPECT_FALSE(failing->IsQueued());
  // Discards the A that was recorded before the throw.
  Received();
  EXPECT_FALSE(queue->ProcessQueue(true));
  EXPECT_EQ(Received(), (std::vector<std::string>{"NID_TEST_B", "NID_TEST_C", "NID_IDLE"}));
  EXPECT_EQ(queue->Enqueue(failing), 0);
}

// The object that carried A is recycled to carry B. After the queue has delivered A and the last
// reference is gone, re-queuing the same object must deliver only B with value 2, and only once.
TEST_F(NotificationQueueTest, RecycledNotificationDeliversOnlyItsNewestPosting) {
  LNotification::SetPoolingEnabled(true);
  client->received.reserve(4);
  RCPtr<LNotification> first = LNotification::Create(u"NID_TEST_A", RCPtr<LRefCountedObject>(LHolder<int>::Create(1)));
  LNotification *object = first.Get();
  queue->Enqueue(first);
  first.Reset();
  queue->ProcessQueue(false);
  client->received.clear();  // the last reference: back into the pool

  RCPtr<LNotification> second = LNotification::Create(u"NID_TEST_B", RCPtr<LRefCountedObject>(LHolder<int>::Create(2)));
  ASSERT_EQ(second.Get(), object);
  queue->Enqueue(second);
  second.Reset();
  queue->ProcessQueue(false);
  ASSERT_EQ(client->received.size(), 1u);
  EXPECT_EQ(client->received[0]->GetID(), InternNotificationID(u"NID_TEST_B"));
  EXPECT_EQ(RCPtr<LHolder<int>>(client->received[0]->GetParameter())->GetValue(), 2);
}

// Dropping the test's queue pointer, while the posting receiver still exists, clears the mark on
// the queued notification and releases the queue's references to it and to the distributor. The
// receiver's later call must then have no effect.
TEST(NotificationQueueLifeTest, QueueHeldOnlyByItsPostingReceiverIsFreed) {
  RCPtr<LNotificationDistributor> distributor = MakeDistributor();
  RCPtr<LNotificationQueue> queue(new LNotificationQueue);
  queue->SetDistributor(distributor);
  RCPtr<LNotificationReceiver> poster = queue->GetPostingReceiver();
  RCPtr<LNotification> queued = LNotification::Create(u"NID_TEST_A");
  queue->Enqueue(queued);
  queue.Reset();
  EXPECT_FALSE(queued->IsQueued());
  EXPECT_EQ(queued->GetRefCount(), 1);
  EXPECT_EQ(distributor->GetRefCount(), 1);
  poster->ReceiveNotification(distributor, queued);
}

}  // namespace
}  // namespace VN::Testing
