// Event pools: the fixed pool's wait-any, and the dispatcher whose set of
// events grows and shrinks while its thread waits.
#include <windows.h>

#include <vector>

#include "SystemServices/EventPool.h"
#include "SystemServices/EventPoolEx.h"
#include "SystemServicesTestSupport.h"

namespace VN::Testing {
namespace {

// A dispatcher whose callback journals each signalled event as its
// position in `watched`.
class EventPoolTest : public SystemServicesTest {
 protected:
  void TearDown() override {
    pool.Reset();
    SystemServicesTest::TearDown();
  }

  void StartDispatcher() { pool = new LEventPoolEx(&OnSignalled, this); }
  bool AddWatched(int count) {
    for (int i = 0; i < count; ++i) {
      RCPtr<LEvent> added = pool->AddEvent();
      if (!added) return false;
      watched.push_back(added);
    }
    return true;
  }

  Journal journal;
  std::vector<RCPtr<LEvent>> watched;
  RCPtr<LEventPoolEx> pool;

 private:
  static void OnSignalled(void *userData, RCPtr<LEvent> *event) {
    auto *test = static_cast<EventPoolTest *>(userData);
    for (size_t i = 0; i < test->watched.size(); ++i)
      if (test->watched[i] == *event) test->journal.Add(static_cast<int>(i));
  }
};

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
  EXPECT_EQ(pool.WaitAny(kWaitBoundMs), 7);
}

TEST_F(EventPoolTest, DispatcherCallsBackForEachWatchedEvent) {
  StartDispatcher();
  ASSERT_TRUE(AddWatched(3));
  watched[1]->Set();
  ASSERT_TRUE(journal.WaitForCount(1));
  watched[0]->Set();
  ASSERT_TRUE(journal.WaitForCount(2));
  EXPECT_EQ(journal.Entries(), (std::vector<int>{1, 0}));
  // A removed event is no longer watched; the others still are.
  EXPECT_EQ(pool->RemoveEvent(watched[0]), 0);
  watched[0]->Set();
  watched[2]->Set();
  ASSERT_TRUE(journal.WaitForCount(3));
  EXPECT_EQ(journal.Entries(), (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(watched[0]->GetRefCount(), 1);
  // Destroying the running pool ends its thread and releases its events.
  pool.Reset();
  for (const RCPtr<LEvent> &event : watched) EXPECT_EQ(event->GetRefCount(), 1);
}

TEST_F(EventPoolTest, DispatcherHoldsAtMost63WatchedEvents) {
  StartDispatcher();
  ASSERT_TRUE(AddWatched(63));
  EXPECT_FALSE(pool->AddEvent());
  RCPtr<LEvent> foreign = LEvent::Create(true);
  const RCPtr<LEvent> none;
  EXPECT_EQ(pool->RemoveEvent(foreign), E_INVALIDARG);
  EXPECT_EQ(pool->RemoveEvent(none), E_INVALIDARG);
  EXPECT_EQ(pool->RemoveEvent(watched[40]), 0);
  EXPECT_EQ(pool->RemoveEvent(watched[40]), E_INVALIDARG);
  EXPECT_TRUE(pool->AddEvent());
  // The last watched index still dispatches after the removal moved it down.
  watched[62]->Set();
  ASSERT_TRUE(journal.WaitForCount(1));
  EXPECT_EQ(journal.Entries(), std::vector<int>{62});
}

}  // namespace
}  // namespace VN::Testing
