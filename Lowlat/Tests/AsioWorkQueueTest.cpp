// The driver's work queue on the machine's events and threads: posting
// before the start, the fixed pool and the caller running a job itself when
// it is empty, newest-first order, and a stop that drops pending jobs but
// waits for the running one however long it takes.
#include <windows.h>

#include <machine/MachineTest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "AsioWorkQueue.h"

namespace {

// A job that records its argument a and the thread it ran on.
struct Journal {
  std::mutex lock;
  std::vector<LONG> order;
  std::vector<DWORD> threads;

  static LONG Record(void *context, LONG a, LONG, LONG) {
    auto *self = static_cast<Journal *>(context);
    std::lock_guard<std::mutex> guard(self->lock);
    self->order.push_back(a);
    self->threads.push_back(GetCurrentThreadId());
    return 0;
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(lock);
    return order.size();
  }
};

// A job that holds the worker until released.
struct Blocker {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> started{false};
  ~Blocker() { CloseHandle(release); }

  static LONG Run(void *context, LONG, LONG, LONG) {
    auto *self = static_cast<Blocker *>(context);
    self->started = true;
    WaitForSingleObject(self->release, INFINITE);
    return 0;
  }
};

class AsioWorkQueueTest : public machine::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    if (HasFatalFailure()) return;
    queue.SetCapacity(16);
  }
  // A stopped queue leaves no thread behind.
  void TearDown() override {
    queue.Stop();
    EXPECT_TRUE(machine::WaitUntil([&] {
      auto objects = machine().Objects();
      return std::none_of(objects.begin(), objects.end(),
                          [](const machine::ObjectInfo &o) { return o.type == machine::ObjectType::Thread; });
    }));
    MachineTest::TearDown();
  }

  void Hold(Blocker &blocker) {
    ASSERT_EQ(queue.Post(Blocker::Run, &blocker, 0, 0, 0), 0);
    ASSERT_TRUE(machine::WaitUntil([&] { return blocker.started.load(); }));
  }

  AsioWorkQueue queue;
};

TEST_F(AsioWorkQueueTest, PostBeforeStartIsRefusedAndDoesNotRun) {
  Journal journal;
  EXPECT_EQ(queue.Post(Journal::Record, &journal, 1, 0, 0), AsioWorkQueue::kNotStarted);
  ASSERT_TRUE(queue.Start());
  queue.Stop();
  EXPECT_EQ(queue.Post(Journal::Record, &journal, 2, 0, 0), AsioWorkQueue::kNotStarted);
  EXPECT_EQ(journal.Count(), 0u);
}

TEST_F(AsioWorkQueueTest, AnEmptyPoolMakesThePosterRunTheJob) {
  ASSERT_TRUE(queue.Start());
  Blocker blocker;
  Hold(blocker);  // its entry stays taken while it runs
  Journal journal;
  for (LONG i = 1; i <= 15; ++i) EXPECT_EQ(queue.Post(Journal::Record, &journal, i, 0, 0), 0);
  EXPECT_EQ(journal.Count(), 0u);
  EXPECT_EQ(queue.Post(Journal::Record, &journal, 16, 0, 0), 0);
  ASSERT_EQ(journal.Count(), 1u);
  EXPECT_EQ(journal.order[0], 16);
  EXPECT_EQ(journal.threads[0], GetCurrentThreadId());

  SetEvent(blocker.release);
  ASSERT_TRUE(machine::WaitUntil([&] { return journal.Count() == 16; }));
  for (size_t i = 1; i < 16; ++i) EXPECT_NE(journal.threads[i], GetCurrentThreadId()) << i;
}

TEST_F(AsioWorkQueueTest, JobsPostedTogetherRunNewestFirst) {
  ASSERT_TRUE(queue.Start());
  Blocker blocker;
  Hold(blocker);
  Journal journal;
  for (LONG i = 1; i <= 3; ++i) queue.Post(Journal::Record, &journal, i, 0, 0);
  SetEvent(blocker.release);
  ASSERT_TRUE(machine::WaitUntil([&] { return journal.Count() == 3; }));
  EXPECT_EQ(journal.order, (std::vector<LONG>{3, 2, 1}));
}

// A job still running at Stop keeps its entry, the lists and its context:
// Stop waits for it past the half second the worker used to be given, then
// drops what is pending. Under AddressSanitizer a freed entry shows here.
TEST_F(AsioWorkQueueTest, StopWaitsForTheRunningJobAndDropsPendingOnes) {
  struct Slow {
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    static LONG Run(void *context, LONG, LONG, LONG) {
      auto *self = static_cast<Slow *>(context);
      self->started = true;
      Sleep(2000);  // the job's own slow work, not a wait of the test
      self->finished = true;
      return 0;
    }
  } slow;
  ASSERT_TRUE(queue.Start());
  ASSERT_EQ(queue.Post(Slow::Run, &slow, 0, 0, 0), 0);
  ASSERT_TRUE(machine::WaitUntil([&] { return slow.started.load(); }));
  Journal journal;
  for (LONG i = 1; i <= 3; ++i) queue.Post(Journal::Record, &journal, i, 0, 0);
  queue.Stop();
  EXPECT_TRUE(slow.finished);
  EXPECT_EQ(journal.Count(), 0u);
}

}  // namespace
