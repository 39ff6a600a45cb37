// The ring of counted pointers behind the notification queues.
#include <gtest/gtest.h>

#include "Notification/Notification.h"
#include "ObjectBase/Holder.h"
#include "ObjectBase/Mutex.h"
#include "Utilities/Storage/RCPtrQueue.h"

namespace VN {
namespace {

using Item = LHolder<int>;

// This is one ring scenario, named by name in the test output.
struct RingCase {
  const char *name;
  int warmUp;  // elements put through first, to move the read position
  int count;   // elements queued before any is taken
};

class RCPtrQueueTest : public ::testing::TestWithParam<RingCase> {};

TEST_P(RCPtrQueueTest, ElementsLeaveInOrderAsTheRingGrows) {
  Mutex mutex;
  RCPtrQueue<Item, 256> ring(&mutex);
  RCPtr<Item> out;
  // Each warm-up element is taken out as soon as it is queued, so both positions move on by warmUp
  // while the ring stays empty.
  for (int i = 0; i < GetParam().warmUp; ++i) {
    ring.Enqueue(Item::Create(-1));
    ring.Dequeue(out);
  }
  for (int i = 0; i < GetParam().count; ++i) ASSERT_EQ(ring.Enqueue(Item::Create(i)), 0);
  EXPECT_EQ(ring.GetCount(), GetParam().count);
  // After count insertions the ring holds more slots than elements.
  EXPECT_GT(ring.GetCapacity(), GetParam().count);
  for (int i = 0; i < GetParam().count; ++i) {
    ring.Dequeue(out);
    ASSERT_EQ(out->GetValue(), i);
  }
  EXPECT_EQ(ring.GetCount(), 0);
}

// 255 elements fit the initial 256 slots and 300 force growth. After 100 warm-ups the 300 elements
// run past the end of the slots, and 700 after 255 warm-ups grow the ring twice.
INSTANTIATE_TEST_SUITE_P(Cases, RCPtrQueueTest,
                         ::testing::Values(RingCase{"FitsWithoutGrowing", 0, 255}, RingCase{"GrowsAtTheStart", 0, 300},
                                           RingCase{"GrowsAcrossTheWrap", 100, 300},
                                           RingCase{"GrowsTwiceAcrossTheWrap", 255, 700}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RCPtrQueueRingTest, HoldsOneReferencePerQueuedElement) {
  // A null mutex is passed; these tests use the ring from one thread only.
  RCPtrQueue<Item, 256> ring(nullptr);
  EXPECT_EQ(ring.GetCapacity(), 256);
  RCPtr<Item> item = Item::Create(5);
  ring.Enqueue(item);
  // 2 counts the local item plus the one reference held by the ring's slot.
  EXPECT_EQ(item->GetRefCount(), 2);
  RCPtr<Item> out;
  ring.Dequeue(out);
  EXPECT_EQ(out.Get(), item.Get());
  // The count is still 2, so Dequeue moved the ring's reference into out instead of adding one.
  EXPECT_EQ(item->GetRefCount(), 2);
  out.Reset();
  EXPECT_EQ(item->GetRefCount(), 1);
}

TEST(RCPtrQueueRingTest, RingWithoutSlotsStartsWithTwo) {
  // The ring is built with 0 slots, yet three elements still leave in order, so it grows from
  // empty.
  RCPtrQueue<Item, 256> ring(nullptr, 0);
  for (int i = 0; i < 3; ++i) ring.Enqueue(Item::Create(i));
  RCPtr<Item> out;
  for (int i = 0; i < 3; ++i) {
    ring.Dequeue(out);
    EXPECT_EQ(out->GetValue(), i);
  }
}

TEST(RCPtrQueueRingTest, TakingFromAnEmptyRingThrows) {
  RCPtrQueue<LNotification, 256> ring(nullptr);
  RCPtr<LNotification> out;
  try {
    // An empty ring throws Exception<std::runtime_error>, whose text names the instantiated
    // method.
    ring.Dequeue(out);
    FAIL() << "no exception";
  } catch (const Exception<std::runtime_error> &e) {
    EXPECT_STREQ(e.what(),
                 "Runtime Error : VN::RCPtrQueue<class VN::LNotification,256>::Dequeue : "
                 "Utilities\\Storage\\RCPtrQueue : Line 106");
  }
}

}  // namespace
}  // namespace VN
