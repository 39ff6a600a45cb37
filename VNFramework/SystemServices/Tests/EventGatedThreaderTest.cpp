// The event-gated threader: one run per signal, signals during a run collapse
// into one more run, destruction waits for the run and runs nothing more, and
// a threader released from inside its own worker ends cleanly.
#include <windows.h>

#include "SystemServices/EventGatedThreader.h"
#include "SystemServicesTestSupport.h"

namespace VN::Testing {
namespace {

using EventGatedThreaderTest = SystemServicesTest;

TEST_F(EventGatedThreaderTest, RunsTheWorkerWithItsParameterOncePerSignal) {
  Journal journal;
  RCPtr<LEvent> event = LEvent::Create(true);
  RCPtr<LRefCountedObject> parameter(new Token);
  RCPtr<JournalJob> job(new JournalJob(journal, 7));
  RCPtr<LEventGatedThreader> threader = LEventGatedThreader::Create(event, job, parameter);
  for (size_t runs = 1; runs <= 3; ++runs) {
    event->Set();
    ASSERT_TRUE(journal.WaitForCount(runs));
    ASSERT_TRUE(WaitUntil([&] { return job->finished.load(); }));
    job->finished.store(false);
  }
  EXPECT_EQ(job->lastParameters, parameter.Get());
  threader.Reset();
  EXPECT_EQ(job->runs, 3);
  EXPECT_EQ(job->GetRefCount(), 1);
  EXPECT_EQ(parameter->GetRefCount(), 1);
}

TEST_F(EventGatedThreaderTest, SignalsDuringARunGiveExactlyOneMoreRun) {
  Journal journal;
  RCPtr<LEvent> event = LEvent::Create(true);
  RCPtr<JournalJob> job(new JournalJob(journal, 1, true));
  RCPtr<LEventGatedThreader> threader = LEventGatedThreader::Create(event, job, nullptr);
  event->Set();
  ASSERT_TRUE(journal.WaitForCount(1));
  event->Set();
  event->Set();
  job->Open();
  ASSERT_TRUE(journal.WaitForCount(2));
  job->Open();
  // No third run follows: wait until the second has ended and the thread
  // sleeps again, then give it the chance to run once more.
  ASSERT_TRUE(WaitUntil([&] { return job->finished.load() && event->GetWaiterCount() == 1; }));
  EXPECT_EQ(job->runs, 2);
}

TEST_F(EventGatedThreaderTest, DestructionWaitsForTheRunningWorkerAndRunsNoMore) {
  Journal journal;
  RCPtr<LEvent> event = LEvent::Create(true);
  RCPtr<JournalJob> job(new JournalJob(journal, 1, true));
  RCPtr<LEventGatedThreader> threader = LEventGatedThreader::Create(event, job, nullptr);
  event->Set();
  ASSERT_TRUE(journal.WaitForCount(1));
  event->Set();
  std::atomic<bool> released{false};
  std::thread opener([&] {
    Sleep(50);
    EXPECT_FALSE(released.load());
    job->Open();
  });
  threader.Reset();
  released.store(true);
  opener.join();
  EXPECT_TRUE(job->finished.load());
  EXPECT_EQ(job->runs, 1);
}

TEST_F(EventGatedThreaderTest, WithoutAWorkerItOnlyWaitsAndStops) {
  RCPtr<LEvent> event = LEvent::Create(true);
  RCPtr<LEventGatedThreader> threader = LEventGatedThreader::Create(event, nullptr, nullptr);
  event->Set();
  EXPECT_TRUE(threader->Stop());
}

// The owner pattern of the broker: the worker owns its threader and counts
// the threader's reference to it as internal; the last outside release,
// taken inside the worker's own run, must not wait for its own thread.
class SelfOwningWorker : public LThreadWorker {
 public:
  explicit SelfOwningWorker(Journal &journal) : m_journal(journal) {}
  ~SelfOwningWorker() override { m_journal.Add(-1); }
  void Start(const RCPtr<LEvent> &event) {
    threader = LEventGatedThreader::Create(event, RCPtr<LThreadWorker>(this), nullptr);
    AddInternalReferences(1);
  }
  HRESULT ReleaseInternalReferences() override {
    AddInternalReferences(-1);
    threader.Reset();
    return S_OK;
  }
  int Run(const RCPtr<LRefCountedObject> &) override {
    m_journal.Add(1);
    self.Reset();
    return 0;
  }
  RCPtr<LThreadWorker> self;
  RCPtr<LEventGatedThreader> threader;

 private:
  Journal &m_journal;
};

TEST_F(EventGatedThreaderTest, AWorkerReleasedInsideItsOwnRunIsFreedAfterTheRun) {
  Journal journal;
  RCPtr<LEvent> event = LEvent::Create(true);
  auto *worker = new SelfOwningWorker(journal);
  worker->self = RCPtr<LThreadWorker>(worker);
  worker->Start(event);
  event->Set();
  ASSERT_TRUE(journal.WaitForCount(2));
  EXPECT_EQ(journal.Entries(), (std::vector<int>{1, -1}));
}

}  // namespace
}  // namespace VN::Testing
