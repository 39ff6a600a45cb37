// Events and threads: the wrappers' results over the machine's objects, and
// what they report when the objects could not be created.
#include <windows.h>

#include <atomic>
#include <thread>

#include "SystemServices/Event.h"
#include "SystemServices/EventPoolEx.h"
#include "SystemServices/RetriggerableThreader.h"
#include "SystemServices/Thread.h"
#include "SystemServices/ThreadPool.h"
#include "SystemServicesTestSupport.h"

namespace VN::Testing {
namespace {

using EventTest = SystemServicesTest;

TEST_F(EventTest, IsSetConsumesOnlyAnAutoResetSignal) {
  struct Case {
    bool autoReset;
    bool second;
  } cases[] = {{true, false}, {false, true}};
  for (const Case &c : cases) {
    Event event(c.autoReset);
    EXPECT_FALSE(event.IsSet());
    EXPECT_TRUE(event.Set());
    EXPECT_TRUE(event.IsSet()) << c.autoReset;
    EXPECT_EQ(event.IsSet(), c.second) << c.autoReset;
    EXPECT_TRUE(event.Reset());
    // After Reset a zero wait times out for both kinds, so no signal is left behind by either.
    EXPECT_EQ(event.Wait(0), static_cast<unsigned>(WAIT_TIMEOUT));
  }
  TrafficLight light;
  EXPECT_NE(light.Set(), FALSE);
  // A TrafficLight stays signalled across waits: both zero waits succeed, and only Reset clears
  // it.
  EXPECT_EQ(light.Wait(0), static_cast<unsigned>(WAIT_OBJECT_0));
  EXPECT_EQ(light.Wait(0), static_cast<unsigned>(WAIT_OBJECT_0));
  EXPECT_NE(light.Reset(), FALSE);
  EXPECT_FALSE(light.IsSet());
}

// LEvent::Create ignores the flag: with either value the first zero wait takes the signal and the
// second times out.
TEST_F(EventTest, SharedEventsAreAutoResetWhateverTheFlag) {
  for (bool flag : {true, false}) {
    RCPtr<LEvent> event = LEvent::Create(flag);
    EXPECT_TRUE(event->Set());
    EXPECT_EQ(event->Wait(0), static_cast<unsigned>(WAIT_OBJECT_0));
    EXPECT_EQ(event->Wait(0), static_cast<unsigned>(WAIT_TIMEOUT)) << flag;
  }
}

TEST_F(EventTest, WaitersAreCountedWhileTheyWait) {
  Event event(true);
  RCPtr<LEvent> shared = LEvent::Create(true);
  std::atomic<unsigned> results[2] = {0xDEAD, 0xDEAD};
  std::thread first([&] { results[0] = event.Wait(kWaitBoundMs); });
  std::thread second([&] { results[1] = shared->Wait(kWaitBoundMs); });
  // Both events are set only once each thread is counted as waiting, so the count is seen to rise
  // during a wait; after the joins it must fall back to zero.
  EXPECT_TRUE(WaitUntil([&] { return event.HasWaiters() && shared->GetWaiterCount() == 1; }));
  event.Set();
  shared->Set();
  first.join();
  second.join();
  EXPECT_EQ(results[0], static_cast<unsigned>(WAIT_OBJECT_0));
  EXPECT_EQ(results[1], static_cast<unsigned>(WAIT_OBJECT_0));
  EXPECT_EQ(event.GetWaiterCount(), 0);
  EXPECT_EQ(shared->GetWaiterCount(), 0);
}

// A manual-reset event the routine waits on, and a flag it raises on entry so the test can tell
// whether it ran at all.
struct Gate {
  Event open{false};
  std::atomic<bool> ran{false};
};

// Returns 7 so the test can tell this routine's exit code apart from STILL_ACTIVE and from the 0
// of a failed thread.
DWORD WINAPI GatedRoutine(void *parameter) {
  auto *gate = static_cast<Gate *>(parameter);
  gate->ran = true;
  gate->open.Wait(kWaitBoundMs);
  return 7;
}

TEST_F(EventTest, ThreadRunsOnlyOnceResumedAndKeepsItsExitCode) {
  Gate gate;
  Thread thread(&GatedRoutine, &gate);
  // The thread is created suspended: until Resume it has not run, is not finished and reports
  // STILL_ACTIVE.
  EXPECT_FALSE(thread.IsFinished());
  EXPECT_FALSE(thread.Wait(0));
  EXPECT_EQ(thread.GetExitCode(), static_cast<unsigned>(STILL_ACTIVE));
  EXPECT_TRUE(thread.SetPriority(THREAD_PRIORITY_ABOVE_NORMAL));
  EXPECT_TRUE(thread.SetPriorityBoost(false));
  BOOL disabled = FALSE;
  EXPECT_TRUE(GetThreadPriorityBoost(thread.GetHandle(), &disabled));
  EXPECT_TRUE(disabled);
  EXPECT_FALSE(gate.ran);
  // Resume reports 1 here, the suspend count the thread was created with.
  EXPECT_EQ(thread.Resume(), 1u);
  EXPECT_TRUE(WaitUntil([&] { return gate.ran.load(); }));
  // Running but held at the gate, the thread still reports STILL_ACTIVE.
  EXPECT_EQ(thread.GetExitCode(), static_cast<unsigned>(STILL_ACTIVE));
  gate.open.Set();
  EXPECT_TRUE(thread.Wait(kWaitBoundMs));
  EXPECT_TRUE(thread.IsFinished());
  EXPECT_EQ(thread.GetExitCode(), 7u);
}

TEST_F(EventTest, NeverResumedThreadNeverRuns) {
  // The wrapper is destroyed while its thread was never resumed, so the fixture is told not to
  // fail on that leftover thread.
  AllowLingeringThreads();
  Gate gate;
  { Thread thread(&GatedRoutine, &gate); }
  EXPECT_FALSE(gate.ran);
}

// Outside a machine every object fails to be created; the wrappers then fail
// the way the calls fail on a null handle, and throw nothing.
TEST(SystemServicesWithoutMachine, WrappersOfFailedObjectsReportFailure) {
  Event event(true);
  EXPECT_EQ(event.GetHandle(), nullptr);
  EXPECT_FALSE(event.Set());
  EXPECT_FALSE(event.Reset());
  EXPECT_EQ(event.Wait(0), static_cast<unsigned>(WAIT_FAILED));
  // IsSet is true even though Set failed, so a true IsSet alone does not prove a signal.
  EXPECT_TRUE(event.IsSet());
  EXPECT_EQ(event.GetWaiterCount(), 0);
  Gate gate;
  Thread thread(&GatedRoutine, &gate);
  EXPECT_EQ(thread.GetHandle(), nullptr);
  // A failed Resume gives all bits set, ~0u.
  EXPECT_EQ(thread.Resume(), ~0u);
  EXPECT_FALSE(thread.IsFinished());
  EXPECT_FALSE(thread.Wait(0));
  // The exit code is 0, not STILL_ACTIVE, since no thread exists.
  EXPECT_EQ(thread.GetExitCode(), 0u);
  EXPECT_FALSE(gate.ran);
}

// The classes built on them refuse work instead of hanging or spinning.
TEST(SystemServicesWithoutMachine, ThreadingClassesRefuseWork) {
  Journal journal;
  RCPtr<JournalJob> job(new JournalJob(journal, 0));
  {
    RetriggerableThreader threader;
    // Hand refuses because the trigger has no handle; busy was never set, so IsBusy stays false.
    EXPECT_EQ(threader.Trigger(job, nullptr, THREAD_PRIORITY_NORMAL), E_FAIL);
    EXPECT_FALSE(threader.IsBusy());
    RCPtr<LThreadPool> pool(new LThreadPool(2, THREAD_PRIORITY_NORMAL));
    // The pool has no threads to run these jobs; neither call has a result to check.
    pool->AddJob(job, nullptr);
    pool->AddJob(job, nullptr);
    RCPtr<LEventPoolEx> dispatcher(new LEventPoolEx(nullptr, nullptr));
    EXPECT_FALSE(dispatcher->AddEvent());
  }
  // No job ran, and with every object gone at the end of the scope, each reference taken on the
  // job has been released.
  EXPECT_EQ(job->runs, 0);
  EXPECT_EQ(job->GetRefCount(), 1);
}

}  // namespace
}  // namespace VN::Testing
