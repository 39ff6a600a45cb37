// The retriggerable threader and the thread-owner base: one job per trigger,
// refusals, completion events, stopping, and destruction from the thread's
// own job.
#include <windows.h>

#include <functional>
#include <thread>

#include "SystemServices/RetriggerableThreader.h"
#include "SystemServices/ThreadOwnerBase.h"
#include "SystemServicesTestSupport.h"

namespace VN::Testing {
namespace {

using RetriggerableThreaderTest = SystemServicesTest;

TEST_F(RetriggerableThreaderTest, RunsOneJobPerTriggerWhateverItsResult) {
  Journal journal;
  RetriggerableThreader threader(u"worker");
  RCPtr<LEvent> done = LEvent::Create(true);
  RCPtr<LRefCountedObject> parameters(new Token);
  for (int result : {0, 1, -5}) {
    RCPtr<JournalJob> job(new JournalJob(journal, result, false, result));
    ASSERT_EQ(threader.TriggerWithEvent(job, parameters, done, THREAD_PRIORITY_NORMAL), 0);
    ASSERT_EQ(done->Wait(kWaitBoundMs), static_cast<unsigned>(WAIT_OBJECT_0));
    // The busy flag is clear by the time the completion wakes its waiter.
    EXPECT_FALSE(threader.IsBusy());
    EXPECT_EQ(job->runs, 1);
    EXPECT_EQ(job->lastParameters, parameters.Get());
    // The threader dropped its references before it signalled.
    EXPECT_EQ(job->GetRefCount(), 1);
  }
  EXPECT_EQ(parameters->GetRefCount(), 1);
  EXPECT_EQ(journal.Entries(), (std::vector<int>{0, 1, -5}));
  EXPECT_EQ(threader.ToString(), StringW(u"worker"));
}

TEST_F(RetriggerableThreaderTest, TriggerWhileBusyIsRefusedAndLeavesTheJob) {
  Journal journal;
  RetriggerableThreader threader;
  RCPtr<LEvent> done = LEvent::Create(true);
  RCPtr<LRefCountedObject> parameters(new Token);
  RCPtr<JournalJob> running(new JournalJob(journal, 1, true));
  RCPtr<JournalJob> refused(new JournalJob(journal, 2));
  ASSERT_EQ(threader.TriggerWithEvent(running, parameters, done, THREAD_PRIORITY_NORMAL), 0);
  ASSERT_TRUE(journal.WaitForCount(1));
  EXPECT_TRUE(threader.IsBusy());
  EXPECT_EQ(threader.Trigger(refused, nullptr, THREAD_PRIORITY_NORMAL), E_FAIL);
  EXPECT_EQ(threader.TriggerWithEvent(refused, nullptr, done, THREAD_PRIORITY_NORMAL), E_FAIL);
  // The running job's completion was not reset or replaced by the refusals.
  running->Open();
  ASSERT_EQ(done->Wait(kWaitBoundMs), static_cast<unsigned>(WAIT_OBJECT_0));
  EXPECT_EQ(running->lastParameters, parameters.Get());
  EXPECT_EQ(refused->runs, 0);
  EXPECT_EQ(refused->GetRefCount(), 1);
}

TEST_F(RetriggerableThreaderTest, TriggerWithEventResetsALeftoverCompletion) {
  Journal journal;
  RetriggerableThreader threader;
  RCPtr<LEvent> done = LEvent::Create(true);
  done->Set();
  RCPtr<JournalJob> job(new JournalJob(journal, 1, true));
  ASSERT_EQ(threader.TriggerWithEvent(job, nullptr, done, THREAD_PRIORITY_NORMAL), 0);
  ASSERT_TRUE(journal.WaitForCount(1));
  EXPECT_EQ(done->Wait(0), static_cast<unsigned>(WAIT_TIMEOUT));
  job->Open();
  EXPECT_EQ(done->Wait(kWaitBoundMs), static_cast<unsigned>(WAIT_OBJECT_0));
}

TEST_F(RetriggerableThreaderTest, StopWaitsForTheRunningJobThenRefusesTriggers) {
  Journal journal;
  RetriggerableThreader threader;
  RCPtr<JournalJob> job(new JournalJob(journal, 1, true));
  ASSERT_EQ(threader.Trigger(job, nullptr, THREAD_PRIORITY_NORMAL), 0);
  ASSERT_TRUE(journal.WaitForCount(1));
  std::atomic<bool> stopped{false}, finishedAtStop{false};
  std::thread stopper([&] {
    stopped = threader.Stop();
    finishedAtStop = job->finished.load();
  });
  job->Open();
  stopper.join();
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(finishedAtStop);
  EXPECT_TRUE(threader.Stop());
  EXPECT_EQ(threader.Trigger(job, nullptr, THREAD_PRIORITY_NORMAL), E_FAIL);
  EXPECT_FALSE(threader.IsBusy());
  EXPECT_EQ(job->runs, 1);
}

// A completion event whose destruction runs a hook. The threader drops its
// last reference on its own thread, after the job and after busy is clear,
// which gives a test a fixed point between two jobs.
class HookedEvent : public LEvent {
 public:
  explicit HookedEvent(std::function<void()> hook) : m_hook(std::move(hook)) {}
  ~HookedEvent() override { m_hook(); }

 private:
  std::function<void()> m_hook;
};

// A stop that comes between a trigger and the job's start skips the job but
// still releases it and signals its completion.
TEST_F(RetriggerableThreaderTest, StopBeforeTheJobStartsSkipsItAndCompletesIt) {
  Journal journal;
  RetriggerableThreader threader;
  RCPtr<JournalJob> first(new JournalJob(journal, 1, true));
  RCPtr<JournalJob> skipped(new JournalJob(journal, 2));
  RCPtr<LEvent> done = LEvent::Create(true);
  std::atomic<int> triggered{-1};
  std::atomic<bool> stoppedInTime{true};
  RCPtr<LEvent> hooked(new HookedEvent([&] {
    triggered = threader.TriggerWithEvent(skipped, nullptr, done, THREAD_PRIORITY_NORMAL);
    stoppedInTime = threader.Stop();
  }));
  ASSERT_EQ(threader.TriggerWithEvent(first, nullptr, hooked, THREAD_PRIORITY_NORMAL), 0);
  // The threader's reference becomes the last one while the first job runs.
  hooked.Reset();
  first->Open();
  ASSERT_EQ(done->Wait(kWaitBoundMs), static_cast<unsigned>(WAIT_OBJECT_0));
  EXPECT_EQ(triggered, 0);
  // From its own thread the stop cannot wait for the thread to end.
  EXPECT_FALSE(stoppedInTime);
  EXPECT_EQ(skipped->runs, 0);
  EXPECT_EQ(skipped->GetRefCount(), 1);
  EXPECT_EQ(journal.Entries(), std::vector<int>{1});
  EXPECT_TRUE(threader.Stop());
}

// An object that owns a threader and is itself the threader's job: when the
// job holds the last reference, the object (and the threader) is destroyed
// on the threader's own thread, which must not wait for itself.
class SelfOwnedJob : public LThreadWorker {
 public:
  SelfOwnedJob(Event &gate, Event &gone) : m_gate(gate), m_gone(gone) {}
  ~SelfOwnedJob() override { m_gone.Set(); }
  int Run(const RCPtr<LRefCountedObject> &) override { return static_cast<int>(m_gate.Wait(kWaitBoundMs)); }

  RetriggerableThreader threader;

 private:
  Event &m_gate;
  Event &m_gone;
};

TEST_F(RetriggerableThreaderTest, DestroyedFromItsOwnJobEndsWithoutWaitingForItself) {
  Event gate(false), gone(false);
  RCPtr<LEvent> done = LEvent::Create(true);
  {
    RCPtr<SelfOwnedJob> owner(new SelfOwnedJob(gate, gone));
    ASSERT_EQ(owner->threader.TriggerWithEvent(owner, nullptr, done, THREAD_PRIORITY_NORMAL), 0);
  }
  gate.Set();
  EXPECT_EQ(gone.Wait(kWaitBoundMs), static_cast<unsigned>(WAIT_OBJECT_0));
  EXPECT_EQ(done->Wait(kWaitBoundMs), static_cast<unsigned>(WAIT_OBJECT_0));
}

// A thread body that runs until a stop request reaches it through Wake.
class PollingOwner : public ThreadOwnerBase {
 public:
  ~PollingOwner() override { StopForDestruction(); }
  int ThreadProc() override {
    started.Set();
    while (!IsStopRequested()) m_wake.Wait(kWaitBoundMs);
    return 3;
  }
  void Wake() override { m_wake.Set(); }
  LONG State() const { return GetState(); }
  unsigned ExitCode() { return GetThread().GetExitCode(); }

  Event started{false};

 private:
  Event m_wake{true};
};

TEST_F(RetriggerableThreaderTest, ThreadOwnerFollowsItsStateMachine) {
  PollingOwner owner;
  EXPECT_FALSE(owner.RequestStop());
  EXPECT_EQ(owner.State(), -1);
  EXPECT_TRUE(owner.StopThread());
  EXPECT_EQ(owner.State(), -1);
  EXPECT_TRUE(owner.StartThread(THREAD_PRIORITY_NORMAL));
  EXPECT_FALSE(owner.StartThread(THREAD_PRIORITY_NORMAL));
  ASSERT_EQ(owner.started.Wait(kWaitBoundMs), static_cast<unsigned>(WAIT_OBJECT_0));
  EXPECT_EQ(owner.State(), 0);
  EXPECT_TRUE(owner.StopThread());
  EXPECT_EQ(owner.State(), 2);
  EXPECT_EQ(owner.ExitCode(), 3u);
  EXPECT_FALSE(owner.RequestStop());
  EXPECT_TRUE(owner.StopThread());
}

}  // namespace
}  // namespace VN::Testing
