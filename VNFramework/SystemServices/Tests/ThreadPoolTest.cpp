// The thread pool: direct starts, queue order, shutdown, and a pool whose
// last reference goes on one of its own threads.
#include <windows.h>

#include <thread>

#include "SystemServices/ThreadPool.h"
#include "SystemServicesTestSupport.h"

namespace VN::Testing {
namespace {

using ThreadPoolTest = SystemServicesTest;

std::vector<int> Sequence(int count) {
  std::vector<int> ids(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) ids[static_cast<size_t>(i)] = i;
  return ids;
}

// With one worker, jobs run in arrival order, also for jobs added while the
// worker moves from one queued job to the next.
TEST_F(ThreadPoolTest, SingleWorkerRunsJobsInArrivalOrder) {
  constexpr int kQueuedFirst = 20, kTotal = 200;
  Journal journal;
  RCPtr<LThreadPool> pool(new LThreadPool(1, THREAD_PRIORITY_NORMAL));
  std::vector<RCPtr<JournalJob>> jobs;
  for (int i = 0; i < kTotal; ++i) jobs.emplace_back(new JournalJob(journal, i, i == 0));
  pool->AddJob(jobs[0], nullptr);
  ASSERT_TRUE(journal.WaitForCount(1));
  for (int i = 1; i < kQueuedFirst; ++i) pool->AddJob(jobs[static_cast<size_t>(i)], nullptr);
  jobs[0]->Open();
  for (int i = kQueuedFirst; i < kTotal; ++i) pool->AddJob(jobs[static_cast<size_t>(i)], nullptr);
  ASSERT_TRUE(journal.WaitForCount(kTotal));
  EXPECT_EQ(journal.Entries(), Sequence(kTotal));
}

TEST_F(ThreadPoolTest, SeveralWorkersStartJobsOnIdleWorkersAtOnce) {
  Journal journal;
  RCPtr<LThreadPool> pool(new LThreadPool(2, THREAD_PRIORITY_NORMAL));
  RCPtr<JournalJob> first(new JournalJob(journal, 0, true));
  RCPtr<JournalJob> second(new JournalJob(journal, 1, true));
  RCPtr<JournalJob> queued(new JournalJob(journal, 2));
  EXPECT_EQ(pool->TryStartJob(first, nullptr, THREAD_PRIORITY_NORMAL), 0);
  pool->AddJob(second, nullptr);
  // Both run at the same time, each on its own worker.
  ASSERT_TRUE(journal.WaitForCount(2));
  EXPECT_NE(first->threadId.load(), second->threadId.load());
  EXPECT_EQ(pool->TryStartJob(queued, nullptr, THREAD_PRIORITY_NORMAL), -1);
  pool->AddJob(queued, nullptr);
  // The queued job goes to the worker that finishes first.
  second->Open();
  ASSERT_TRUE(journal.WaitForCount(3));
  EXPECT_EQ(queued->threadId.load(), second->threadId.load());
  EXPECT_FALSE(first->finished);
  first->Open();
  EXPECT_TRUE(WaitUntil([&] { return first->GetRefCount() == 1 && queued->GetRefCount() == 1; }));
}

TEST_F(ThreadPoolTest, ShutdownDropsQueuedAndLateJobsAndWaitsForTheRunningOne) {
  Journal journal;
  RCPtr<LThreadPool> pool(new LThreadPool(1, THREAD_PRIORITY_NORMAL));
  RCPtr<JournalJob> running(new JournalJob(journal, 0, true));
  RCPtr<JournalJob> queued(new JournalJob(journal, 1));
  RCPtr<JournalJob> late(new JournalJob(journal, 2));
  pool->AddJob(running, nullptr);
  ASSERT_TRUE(journal.WaitForCount(1));
  pool->AddJob(queued, nullptr);
  std::atomic<bool> finishedAtShutdown{false};
  std::thread stopper([&] {
    pool->Shutdown();
    finishedAtShutdown = running->finished.load();
  });
  EXPECT_TRUE(WaitUntil([&] { return pool->GetThreadCount() == 0; }));
  pool->AddJob(late, nullptr);
  running->Open();
  stopper.join();
  EXPECT_TRUE(finishedAtShutdown);
  EXPECT_EQ(journal.Entries(), std::vector<int>{0});
  EXPECT_EQ(queued->GetRefCount(), 1);
  EXPECT_EQ(late->GetRefCount(), 1);
  EXPECT_EQ(pool->TryStartJob(late, nullptr, THREAD_PRIORITY_NORMAL), -1);
}

// A job that holds the last reference to its pool: the pool is destroyed on
// that job's worker thread, which must not wait for itself.
class PoolHoldingJob : public JournalJob {
 public:
  PoolHoldingJob(Journal &journal, Event &gone) : JournalJob(journal, 0, true), m_gone(gone) {}
  ~PoolHoldingJob() override { m_gone.Set(); }

 private:
  Event &m_gone;
};

TEST_F(ThreadPoolTest, PoolReleasedByItsOwnJobIsDestroyedAtOnce) {
  Journal journal;
  Event gone(false);
  JournalJob *job = new PoolHoldingJob(journal, gone);
  {
    RCPtr<LThreadPool> pool(new LThreadPool(2, THREAD_PRIORITY_NORMAL));
    pool->AddJob(RCPtr<LThreadWorker>(job), RCPtr<LRefCountedObject>(pool));
    ASSERT_TRUE(journal.WaitForCount(1));
  }
  job->Open();
  // The job goes right after the pool's destruction has returned.
  EXPECT_EQ(gone.Wait(kWaitBoundMs), static_cast<unsigned>(WAIT_OBJECT_0));
}

// The caller drops the pool while a job is queued: the queue run still holds
// the pool, so the pool goes on the queue thread once the run has handed the
// job on, and that thread must not wait for itself. The destruction stops
// the worker, which may skip the job it was just given; either way every job
// is released in time.
TEST_F(ThreadPoolTest, PoolDroppedWithQueuedJobsGoesOnItsQueueThread) {
  Journal journal;
  RCPtr<JournalJob> running(new JournalJob(journal, 0, true));
  RCPtr<JournalJob> queued(new JournalJob(journal, 1));
  {
    RCPtr<LThreadPool> pool(new LThreadPool(1, THREAD_PRIORITY_NORMAL));
    pool->AddJob(running, nullptr);
    ASSERT_TRUE(journal.WaitForCount(1));
    pool->AddJob(queued, nullptr);
  }
  running->Open();
  EXPECT_TRUE(WaitUntil([&] { return queued->GetRefCount() == 1 && running->GetRefCount() == 1; }));
  EXPECT_LE(queued->runs, 1);
}

// A job stops its own pool while another job waits in the queue. The queue
// run waits for a worker to finish, and the only busy worker is the one
// stopping: the stop wakes the run instead of waiting for it, so it returns
// with the run over (its references to the pool dropped) and the queued job
// released without running.
class PoolStoppingJob : public JournalJob {
 public:
  PoolStoppingJob(Journal &journal, LThreadPool &pool) : JournalJob(journal, 0, true), m_pool(pool) {}
  int Run(const RCPtr<LRefCountedObject> &parameters) override {
    JournalJob::Run(parameters);
    m_pool.Shutdown();
    poolReferencesAfterStop.store(m_pool.GetRefCount());
    stopped.store(true);
    return 0;
  }

  std::atomic<LONG> poolReferencesAfterStop{-1};
  std::atomic<bool> stopped{false};

 private:
  LThreadPool &m_pool;
};

TEST_F(ThreadPoolTest, StopFromInsideAJobReleasesTheQueueAndEndsTheQueueRunAtOnce) {
  Journal journal;
  RCPtr<LThreadPool> pool(new LThreadPool(1, THREAD_PRIORITY_NORMAL));
  RCPtr<PoolStoppingJob> stopping(new PoolStoppingJob(journal, *pool));
  RCPtr<JournalJob> queued(new JournalJob(journal, 1));
  pool->AddJob(stopping, nullptr);
  ASSERT_TRUE(journal.WaitForCount(1));
  pool->AddJob(queued, nullptr);
  stopping->Open();
  ASSERT_TRUE(WaitUntil([&] { return stopping->stopped.load(); }));
  // Only the test's own reference is left: no queue run holds the pool.
  EXPECT_EQ(stopping->poolReferencesAfterStop.load(), 1);
  EXPECT_EQ(queued->runs.load(), 0);
  EXPECT_EQ(queued->GetRefCount(), 1);
  EXPECT_EQ(journal.Entries(), std::vector<int>{0});
}

}  // namespace
}  // namespace VN::Testing
