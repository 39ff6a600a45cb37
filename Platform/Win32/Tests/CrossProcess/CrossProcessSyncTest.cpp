// Events and mutexes shared between processes of one machine.
#include "ProgramFixture.h"

#include <win32/machine.h>

namespace {

using CrossProcessSyncTest = ProgramFixture;

// Handles made with these attributes can be inherited, because bInheritHandle is TRUE. The probe
// finds each one by the number HandleText puts on its command line.
SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};

TEST_F(CrossProcessSyncTest, EventSetByAnotherProcessWakesTheWaiter) {
  HANDLE event = CreateEventW(&inheritable, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  PROCESS_INFORMATION child = StartProbe(u"set-event " + HandleText(event));
  // The wait is bounded, so a probe that never sets the event fails the test instead of hanging
  // it.
  EXPECT_EQ(WaitForSingleObject(event, machine::kWaitBoundMs), WAIT_OBJECT_0);
  EXPECT_EQ(Finish(child), 0u);
  CloseHandle(event);
}

TEST_F(CrossProcessSyncTest, TwoSetsBeforeTheWaitGiveOneWakeOfAnAutoResetEvent) {
  HANDLE event = CreateEventW(&inheritable, FALSE, FALSE, nullptr);
  PROCESS_INFORMATION child = StartProbe(u"set-event " + HandleText(event) + u" " + HandleText(event));
  ASSERT_EQ(Finish(child), 0u);
  // The event is auto-reset, so the probe's two sets before any wait leave one signal. The first
  // zero-timeout wait takes it and resets the event, and the second times out.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(event);
}

TEST_F(CrossProcessSyncTest, WaitOnSeveralEventsReturnsTheLowestSignalledIndex) {
  HANDLE events[3];
  for (HANDLE &event : events) event = CreateEventW(&inheritable, FALSE, FALSE, nullptr);
  PROCESS_INFORMATION child = StartProbe(u"set-event " + HandleText(events[2]) + u" " + HandleText(events[1]));
  ASSERT_EQ(Finish(child), 0u);
  // With bWaitAll FALSE, the lowest signalled index wins even though the probe set index 2 first.
  // Each call resets only the event it reports, so the next call returns 2 and a third call times
  // out.
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  for (HANDLE event : events) CloseHandle(event);
}

// A process killed while it sleeps in a wait
// leaves no waiter counted on the objects: its rundown takes the counts back.
TEST_F(CrossProcessSyncTest, WaiterKilledMidWaitIsNoLongerCounted) {
  HANDLE ping = CreateEventW(&inheritable, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEventW(&inheritable, FALSE, FALSE, nullptr);
  ASSERT_TRUE(ping && pong);
  PROCESS_INFORMATION waiter = StartProbe(u"echo " + HandleText(ping) + u" " + HandleText(pong));
  // A waiter count of 1 on ping shows the echo probe is asleep in its wait, so the kill below
  // lands mid-wait.
  ASSERT_TRUE(machine::WaitUntil([&] { return TavraObjectWaiters(ping) == 1; }));
  ASSERT_TRUE(TerminateProcess(waiter.hProcess, 7));
  EXPECT_EQ(Finish(waiter), 7u);
  EXPECT_TRUE(machine::WaitUntil([&] { return TavraObjectWaiters(ping) == 0; })) << TavraObjectWaiters(ping);
  EXPECT_EQ(TavraObjectWaiters(pong), 0);
  CloseHandle(ping);
  CloseHandle(pong);
}

TEST_F(CrossProcessSyncTest, MutexOfAKilledHolderIsAbandonedToTheNextWaiter) {
  // The event is manual-reset, so the holder's signal stays set until this test's wait sees it.
  HANDLE ready = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
  PROCESS_INFORMATION holder = StartProbe(u"hold-mutex Global\\held " + HandleText(ready));
  ASSERT_EQ(WaitForSingleObject(ready, machine::kWaitBoundMs), WAIT_OBJECT_0);
  // Opening an existing name with bInitialOwner TRUE does not take ownership. It sets
  // ERROR_ALREADY_EXISTS, and the wait below times out while the probe holds the mutex.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, u"Global\\held");
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  ASSERT_TRUE(machine().Terminate(holder.dwProcessId, 1));
  EXPECT_EQ(WaitForSingleObject(mutex, machine::kWaitBoundMs), static_cast<DWORD>(WAIT_ABANDONED));
  // The abandoned wait already made this thread the owner, so this second acquisition takes the
  // count to 2. That is why ReleaseMutex is called twice.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "the new owner may enter again";
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  Finish(holder);
  CloseHandle(mutex);
  CloseHandle(ready);
}

TEST_F(CrossProcessSyncTest, NameOfAMutexGoesWithItsKilledOnlyHolder) {
  HANDLE ready = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
  PROCESS_INFORMATION holder = StartProbe(u"hold-mutex Global\\single " + HandleText(ready));
  ASSERT_EQ(WaitForSingleObject(ready, machine::kWaitBoundMs), WAIT_OBJECT_0);
  ASSERT_TRUE(TerminateProcess(holder.hProcess, 9));
  EXPECT_EQ(Finish(holder), 9u);

  // A non-zero error is set first, so the zero read after CreateMutexW proves the call cleared it
  // and found no existing mutex by that name.
  SetLastError(ERROR_ACCESS_DENIED);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, u"Global\\single");
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "a new mutex, owned by its creator";
  CloseHandle(mutex);
  CloseHandle(ready);
}

}  // namespace
