// Event pools: the fixed pool's wait-any, and the dispatcher whose set of
// events grows and shrinks while its thread waits.
#include <windows.h>

#include <vector>

#include "SystemServices/EventPool.h"
#include "SystemServices/EventPoolEx.h"
#include "SystemServicesTestSupport.h"

namespace VN::Testing {
namespace {

using EventPoolTest = SystemServicesTest;

TEST_F(EventPoolTest, WaitAnyTakesTheLowestSignalledEventFirst) {
  EventPool pool(8);
  ASSERT_EQ(pool.GetCount(), 8u);
  EXPECT_EQ(pool.WaitAny(0), static_cast<int>(WAIT_FAILED));
  EXPECT_TRUE(pool.Signal(5));
  EXPECT_TRUE(pool.GetEvent(2)->Set());
  EXPECT_EQ(pool.WaitAny(0), 2);
  EXPECT_EQ(pool.WaitAny(0), 5);
  EXPECT_EQ(pool.WaitAny(0), static_cast<int>(WAIT_FAILED));
  EXPECT_TRUE(pool.Signal(7));
  EXPECT_EQ(pool.WaitAny(kBoundMs), 7);
}

// Callback of the dispatcher: each signalled event goes into the journal as
// its position in the test's list.
struct Dispatched {
  Journal journal;
  std::vector<LEvent *> events;
};

void OnSignalled(void *userData, RCPtr<LEvent> *event) {
  auto *dispatched = static_cast<Dispatched *>(userData);
  for (size_t i = 0; i < dispatched->events.size(); ++i)
    if (dispatched->events[i] == event->Get()) dispatched->journal.Add(static_cast<int>(i));
}

TEST_F(EventPoolTest, DispatcherCallsBackForEachWatchedEvent) {
  Dispatched dispatched;
  RCPtr<LEventPoolEx> pool(new LEventPoolEx(&OnSignalled, &dispatched));
  std::vector<RCPtr<LEvent>> kept;
  for (int i = 0; i < 3; ++i) {
    kept.push_back(pool->AddEvent());
    ASSERT_TRUE(kept.back());
    dispatched.events.push_back(kept.back().Get());
  }
  kept[1]->Set();
  ASSERT_TRUE(dispatched.journal.WaitForCount(1));
  kept[0]->Set();
  ASSERT_TRUE(dispatched.journal.WaitForCount(2));
  EXPECT_EQ(dispatched.journal.Entries(), (std::vector<int>{1, 0}));
  // A removed event is no longer watched; the others still are.
  EXPECT_EQ(pool->RemoveEvent(kept[0]), 0);
  kept[0]->Set();
  kept[2]->Set();
  ASSERT_TRUE(dispatched.journal.WaitForCount(3));
  EXPECT_EQ(dispatched.journal.Entries(), (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(kept[0]->GetRefCount(), 1);
  // Destroying the running pool ends its thread and releases its events.
  pool.Reset();
  for (const RCPtr<LEvent> &event : kept) EXPECT_EQ(event->GetRefCount(), 1);
}

TEST_F(EventPoolTest, DispatcherHoldsAtMost63WatchedEvents) {
  Dispatched dispatched;
  RCPtr<LEventPoolEx> pool(new LEventPoolEx(&OnSignalled, &dispatched));
  std::vector<RCPtr<LEvent>> kept;
  for (int i = 0; i < 63; ++i) {
    kept.push_back(pool->AddEvent());
    ASSERT_TRUE(kept.back()) << i;
  }
  EXPECT_FALSE(pool->AddEvent());
  RCPtr<LEvent> foreign = LEvent::Create(true);
  const RCPtr<LEvent> none;
  EXPECT_EQ(pool->RemoveEvent(foreign), E_INVALIDARG);
  EXPECT_EQ(pool->RemoveEvent(none), E_INVALIDARG);
  EXPECT_EQ(pool->RemoveEvent(kept[40]), 0);
  EXPECT_EQ(pool->RemoveEvent(kept[40]), E_INVALIDARG);
  EXPECT_TRUE(pool->AddEvent());
  // The last watched index still dispatches after the removal moved it down.
  dispatched.events.push_back(kept[62].Get());
  kept[62]->Set();
  EXPECT_TRUE(dispatched.journal.WaitForCount(1));
}

}  // namespace
}  // namespace VN::Testing
