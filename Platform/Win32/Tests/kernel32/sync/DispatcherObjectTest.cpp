// Contract tests of events, mutexes and waits inside one process: the
// documented Windows results, codes and last errors.
#include <windows.h>

#include <machine/MachineTest.h>
#include <win32/machine.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using DispatcherObjectTest = machine::MachineTest;

// A fixed value that no create call here returned. The cases expect every call given it to fail.
const HANDLE kBadHandle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7ff0));

TEST_F(DispatcherObjectTest, CallsOnBadHandlesFailWithInvalidHandle) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  struct Case {
    const char *call;
    bool ok;
  };
  DWORD code = 0;
  const HANDLE none = nullptr;
  // Each call runs when the array is built, in the listed order. Only the results are kept here,
  // and the last error is checked by the separate calls below.
  const Case cases[] = {
      {"SetEvent(null)", SetEvent(none) != FALSE},
      {"ResetEvent(null)", ResetEvent(none) != FALSE},
      {"SetEvent(unknown)", SetEvent(kBadHandle) != FALSE},
      {"SetEvent(mutex)", SetEvent(mutex) != FALSE},
      {"ReleaseMutex(event)", ReleaseMutex(event) != FALSE},
      {"ReleaseMutex(null)", ReleaseMutex(none) != FALSE},
      {"CloseHandle(null)", CloseHandle(none) != FALSE},
      {"CloseHandle(unknown)", CloseHandle(kBadHandle) != FALSE},
      {"GetExitCodeThread(event)", GetExitCodeThread(event, &code) != FALSE},
      {"GetExitCodeProcess(null)", GetExitCodeProcess(none, &code) != FALSE},
      {"WaitForSingleObject(null)", WaitForSingleObject(none, 0) != WAIT_FAILED},
      {"WaitForSingleObject(unknown)", WaitForSingleObject(kBadHandle, 0) != WAIT_FAILED},
  };
  for (const Case &c : cases) EXPECT_FALSE(c.ok) << c.call;
  // The last error is cleared before each check, so that ERROR_INVALID_HANDLE comes from that
  // call. A handle of the wrong type, like a mutex passed to SetEvent, fails the same way as an
  // unknown one.
  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(none, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0);
  EXPECT_FALSE(SetEvent(mutex));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // ResumeThread reports failure as (DWORD)-1, not FALSE.
  EXPECT_EQ(ResumeThread(none), static_cast<DWORD>(-1));
  CloseHandle(event);
  CloseHandle(mutex);
}

TEST_F(DispatcherObjectTest, EventsFollowTheirResetMode) {
  struct Case {
    BOOL manual;
    BOOL initial;
    bool set;
    bool reset;
    // Each row gives the reset mode and the initial state, whether SetEvent and then ResetEvent
    // run, and the results of waits of 0 and then 1 ms. An auto-reset event satisfies one wait and
    // clears, so its second wait times out; a manual one stays signalled. For example, {FALSE,
    // TRUE, true, true} is cleared by the reset, so both waits time out.
    DWORD first, second;
  } cases[] = {
      {FALSE, FALSE, false, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {FALSE, TRUE, false, false, WAIT_OBJECT_0, WAIT_TIMEOUT},
      {FALSE, FALSE, true, false, WAIT_OBJECT_0, WAIT_TIMEOUT},
      {TRUE, FALSE, true, false, WAIT_OBJECT_0, WAIT_OBJECT_0},
      {TRUE, TRUE, false, false, WAIT_OBJECT_0, WAIT_OBJECT_0},
      {TRUE, TRUE, false, true, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {FALSE, TRUE, true, true, WAIT_TIMEOUT, WAIT_TIMEOUT},
  };
  for (const Case &c : cases) {
    HANDLE event = CreateEventW(nullptr, c.manual, c.initial, nullptr);
    ASSERT_NE(event, nullptr);
    if (c.set) {
      EXPECT_TRUE(SetEvent(event));
    }
    if (c.reset) {
      EXPECT_TRUE(ResetEvent(event));
    }
    EXPECT_EQ(WaitForSingleObject(event, 0), c.first) << c.manual << c.initial << c.set << c.reset;
    EXPECT_EQ(WaitForSingleObject(event, 1), c.second) << c.manual << c.initial << c.set << c.reset;
    EXPECT_TRUE(CloseHandle(event));
  }
}

TEST_F(DispatcherObjectTest, NamesFollowTheWindowsRules) {
  // A nonzero error is set first, so the later 0 shows the create cleared it.
  SetLastError(ERROR_ACCESS_DENIED);
  HANDLE first = CreateEventW(nullptr, TRUE, FALSE, u"Global\\name");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), 0u) << "a new object clears the last error";

  // The name exists, so this returns a handle to the same manual-reset, unsignalled object with
  // ERROR_ALREADY_EXISTS. Its own mode and initial-state arguments are ignored.
  HANDLE second = CreateEventW(nullptr, FALSE, TRUE, u"Global\\name");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(first, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "initial state ignored";
  EXPECT_TRUE(SetEvent(second));
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0) << "still the manual-reset object";

  // The name belongs to an event, so creating a mutex under it fails.
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"Global\\name"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << "name taken by another type";
  HANDLE local = CreateEventW(nullptr, FALSE, FALSE, u"Local\\name");
  EXPECT_EQ(GetLastError(), 0u) << "Local\\ and Global\\ are separate namespaces";
  HANDLE plain = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"name");
  EXPECT_NE(plain, nullptr) << "an unprefixed name is the session's Local\\ name";

  EXPECT_TRUE(CloseHandle(first));
  EXPECT_NE(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"Global\\name"), nullptr) << "alive while a handle exists";
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_TRUE(CloseHandle(local));
  EXPECT_TRUE(CloseHandle(plain));

  struct Case {
    const char16_t *name;
    DWORD error;
  } missing[] = {{u"Global\\nothing", ERROR_FILE_NOT_FOUND}, {u"", ERROR_INVALID_PARAMETER}};
  for (const Case &c : missing) {
    EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, c.name), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // MAX_PATH + 1 characters, one over the name length the test accepts.
  std::u16string tooLong(MAX_PATH + 1, u'x');
  EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, tooLong.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST_F(DispatcherObjectTest, WaitAnyTakesTheLowestSignalledAndConsumesOnlyIt) {
  // Index 0 is unsignalled. Indices 1 and 2 are signalled and auto-reset.
  HANDLE events[3] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, TRUE, nullptr),
                      CreateEventW(nullptr, FALSE, TRUE, nullptr)};
  // A wait for any answers WAIT_OBJECT_0 plus the lowest signalled index, 1, and clears only that
  // event.
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForSingleObject(events[2], 0), WAIT_OBJECT_0) << "index 2 was not consumed";
  // Index 2 was consumed by the wait above, so nothing is signalled and the 20 ms wait times out.
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 20), static_cast<DWORD>(WAIT_TIMEOUT));

  struct Case {
    DWORD count;
    BOOL waitAll;
    DWORD error;
  } refused[] = {{0, FALSE, ERROR_INVALID_PARAMETER},
                 {MAXIMUM_WAIT_OBJECTS + 1, FALSE, ERROR_INVALID_PARAMETER},
                 {2, TRUE, ERROR_INVALID_PARAMETER}};
  // Every slot holds events[0]. The third refused case is therefore a wait for all over a
  // duplicated handle, while the first two are refused by their count alone.
  std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, events[0]);
  for (const Case &c : refused) {
    EXPECT_EQ(WaitForMultipleObjects(c.count, many.data(), c.waitAll, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // One bad handle makes the whole wait fail, even though the other object is valid.
  HANDLE withBad[2] = {events[0], kBadHandle};
  EXPECT_EQ(WaitForMultipleObjects(2, withBad, FALSE, 0), WAIT_FAILED);
  EXPECT_FALSE(PulseEvent(events[0]));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
  for (HANDLE event : events) CloseHandle(event);
}

TEST_F(DispatcherObjectTest, SemaphoresCountWithinTheirMaximum) {
  struct Bad {
    LONG initial, maximum;
  } bad[] = {{2, 1}, {-1, 1}, {0, 0}, {0, -5}};
  for (const Bad &b : bad) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CreateSemaphoreW(nullptr, b.initial, b.maximum, nullptr), nullptr) << b.initial << "/" << b.maximum;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 2, u"Counted");
  ASSERT_NE(semaphore, nullptr);
  // The count starts at 1. The first zero wait takes it and the second times out.
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  LONG previous = -1;
  // Releasing 2 from a count of 0 reaches the maximum of 2 and reports the prior count, 0. Any
  // further release would pass the maximum, and a release of 0 is a parameter error.
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // The existing name keeps its count of 2 and ignores 0 and 9. That is why the wait through
  // waitOnly succeeds, taking the count to 1.
  HANDLE again = CreateSemaphoreW(nullptr, 0, 9, u"Counted");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HANDLE waitOnly = OpenSemaphoreW(SYNCHRONIZE, FALSE, u"Counted");
  ASSERT_TRUE(again && waitOnly);
  EXPECT_EQ(WaitForSingleObject(waitOnly, 0), WAIT_OBJECT_0) << "the count of the first create";
  EXPECT_FALSE(ReleaseSemaphore(waitOnly, 1, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, u"NotASemaphore");
  EXPECT_EQ(OpenSemaphoreW(SYNCHRONIZE, FALSE, u"NotASemaphore"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(OpenSemaphoreW(SYNCHRONIZE, FALSE, u"Missing"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // A waiter sleeping on the empty semaphore takes the next release.
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  std::thread sleeper([&] { EXPECT_EQ(WaitForSingleObject(semaphore, 5000), WAIT_OBJECT_0); });
  // Polls until the sleeper is registered as a waiter. The release then wakes a blocked thread
  // instead of being taken by an immediate wait, and previous reads 0 as proof the count was
  // empty.
  EXPECT_TRUE(machine::WaitUntil([&] { return TavraObjectWaiters(semaphore) == 1; }));
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(previous, 0);
  sleeper.join();
  for (HANDLE handle : {semaphore, again, waitOnly, event}) CloseHandle(handle);
}

// A wait for all takes nothing until every object is available at once, then
// takes them all; the lowest abandoned mutex names the result.
TEST_F(DispatcherObjectTest, WaitForAllTakesEveryObjectAtOnceOrNone) {
  // The event is auto-reset and signalled, later is unsignalled, the semaphore holds 1 and the
  // mutex is free.
  HANDLE event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE later = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 1, nullptr);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  HANDLE all[] = {event, semaphore, mutex, later};
  // later is unsignalled, so the four-object wait fails. The three-object wait that follows
  // succeeds only if the failed wait took none of the others.
  EXPECT_EQ(WaitForMultipleObjects(4, all, TRUE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_OBJECT_0) << "nothing was taken by the first wait";
  // After the successful wait the event is reset, the semaphore is at 0 and this thread owns the
  // mutex. Releasing it lets the waiter take it.
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(ReleaseMutex(mutex)) << "the wait took the mutex";

  SetEvent(event);
  ReleaseSemaphore(semaphore, 1, nullptr);
  DWORD woken = WAIT_FAILED;
  std::thread waiter([&] { woken = WaitForMultipleObjects(4, all, TRUE, 5000); });
  // Waits until the thread is blocked on later, so setting it tests the wake path.
  EXPECT_TRUE(machine::WaitUntil([&] { return TavraObjectWaiters(later) == 1; }));
  SetEvent(later);
  waiter.join();
  EXPECT_EQ(woken, WAIT_OBJECT_0);
  // The waiting thread ended owning the mutex: abandoned.
  SetEvent(event);
  HANDLE eventAndMutex[] = {event, mutex};
  // The waiter ended holding the mutex at index 1. The result is WAIT_ABANDONED_0 + 1, and the
  // wait still takes the event and the mutex, which is why the mutex is released next.
  EXPECT_EQ(WaitForMultipleObjects(2, eventAndMutex, TRUE, 0), static_cast<DWORD>(WAIT_ABANDONED_0 + 1));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(ReleaseMutex(mutex));

  HANDLE twice[] = {event, event};
  // The same handle twice in a wait for all is refused.
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  for (HANDLE handle : all) CloseHandle(handle);
}

TEST_F(DispatcherObjectTest, MutexesAreRecursiveOwnedAndAbandonedWithTheirThread) {
  // Created owned, the wait recurses to a count of 2. Two releases free the mutex, and the third
  // fails with ERROR_NOT_OWNER.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

  // The thread takes the mutex with a zero wait and returns that result as its exit code, so it
  // ends while still owning the mutex.
  HANDLE thread = CreateThread(
      nullptr, 0, [](LPVOID parameter) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(parameter), 0); },
      mutex, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, WAIT_OBJECT_0) << "the thread took the mutex and ended holding it";
  // The next wait on the mutex returns WAIT_ABANDONED and also grants ownership, hence the
  // release.
  EXPECT_EQ(WaitForSingleObject(mutex, 5000), static_cast<DWORD>(WAIT_ABANDONED));
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(thread);
  CloseHandle(mutex);
}

TEST_F(DispatcherObjectTest, AnyThreadsEndAbandonsItsMutexes) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  DWORD taken = WAIT_FAILED;
  // A std::thread ends owning the mutex, and the mutex is still abandoned for the next waiter.
  std::thread([&] { taken = WaitForSingleObject(mutex, 0); }).join();
  EXPECT_EQ(taken, WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_ABANDONED))
      << "a thread that CreateThread did not start ended holding it";
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
}

// The owner closes its only handle and keeps running while the slot could be
// handed to a new thread object; the owner's end must not write into it.
TEST_F(DispatcherObjectTest, ClosingAnOwnedMutexKeepsItsThreadsEndOutOfReusedSlots) {
  // Manual-reset events shared with the owner thread through a pointer to this stack object. The
  // object outlives the thread because the test waits for the owner before returning.
  struct Shared {
    HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  } shared;
  HANDLE owner = CreateThread(
      nullptr, 0,
      [](LPVOID parameter) -> DWORD {
        auto &shared = *static_cast<Shared *>(parameter);
        // The mutex stays owned after its only handle closes, freeing the handle slot while the
        // owner keeps running.
        CloseHandle(CreateMutexW(nullptr, TRUE, nullptr));
        SetEvent(shared.closed);
        WaitForSingleObject(shared.go, 5000);
        return 0;
      },
      &shared, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(shared.closed, 5000), WAIT_OBJECT_0);
  // The new thread object may take the freed slot, and it finishes before the owner is allowed to
  // end.
  HANDLE next = CreateThread(nullptr, 0, [](LPVOID) -> DWORD { return 42; }, nullptr, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(next, 5000), WAIT_OBJECT_0);
  // Only now does the owner end. Exit code 42 and the signalled state of next show that abandoning
  // the closed mutex left next's object untouched.
  SetEvent(shared.go);
  ASSERT_EQ(WaitForSingleObject(owner, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(next, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(WaitForSingleObject(next, 0), WAIT_OBJECT_0);
  for (HANDLE handle : {owner, next, shared.closed, shared.go}) CloseHandle(handle);
}

TEST_F(DispatcherObjectTest, PseudoHandlesNameTheCurrentProcessAndThread) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  struct Case {
    const char *call;
    DWORD result;
    DWORD expected;
  };
  // The process pseudo-handle stays unsignalled while the process runs, so a wait for any over it
  // and an unsignalled event times out.
  const HANDLE eventThenProcess[] = {event, GetCurrentProcess()};
  // Each call runs when the array is built. The BOOL results are cast so they can be compared with
  // FALSE.
  const Case cases[] = {
      {"WaitForSingleObject(process)", WaitForSingleObject(GetCurrentProcess(), 0), WAIT_TIMEOUT},
      {"WaitForSingleObject(thread)", WaitForSingleObject(GetCurrentThread(), 0), WAIT_TIMEOUT},
      {"WaitForSingleObject(process, 20)", WaitForSingleObject(GetCurrentProcess(), 20), WAIT_TIMEOUT},
      {"WaitForMultipleObjects(event, process)", WaitForMultipleObjects(2, eventThenProcess, FALSE, 0), WAIT_TIMEOUT},
      {"SetEvent(process)", static_cast<DWORD>(SetEvent(GetCurrentProcess())), FALSE},
      {"ReleaseMutex(thread)", static_cast<DWORD>(ReleaseMutex(GetCurrentThread())), FALSE},
  };
  for (const Case &c : cases) EXPECT_EQ(c.result, c.expected) << c.call;
  EXPECT_FALSE(SetEvent(GetCurrentThread()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // Inside a CreateThread thread, its own pseudo-handle can be waited on. The wait times out after
  // 10 ms because the thread is still running.
  HANDLE thread = CreateThread(
      nullptr, 0, [](LPVOID) -> DWORD { return WaitForSingleObject(GetCurrentThread(), 10); }, nullptr, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, static_cast<DWORD>(WAIT_TIMEOUT)) << "a thread of CreateThread waits on itself";
  EXPECT_TRUE(GetExitCodeProcess(GetCurrentProcess(), &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  CloseHandle(thread);
  CloseHandle(event);
}

TEST_F(DispatcherObjectTest, ThreadsStartSuspendedResumeAndReportExitCodes) {
  // Static, so the captureless lambda used as the start routine can reach it.
  static std::atomic<int> ran{0};
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  // A 64 KiB stack, created suspended, with the thread id written to id.
  HANDLE thread = CreateThread(
      nullptr, 64 * 1024,
      [](LPVOID parameter) -> DWORD {
        ran = 1;
        WaitForSingleObject(static_cast<HANDLE>(parameter), 5000);
        return 1234;
      },
      gate, CREATE_SUSPENDED, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, GetCurrentThreadId());
  // While suspended, the thread neither runs nor ends, so the 30 ms wait times out and ran stays
  // 0.
  EXPECT_EQ(WaitForSingleObject(thread, 30), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(ran.load(), 0) << "a suspended thread never runs";
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));

  const int priorities[] = {THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_NORMAL};
  // Priorities can be set and read back exactly while the thread is suspended. 3 is no defined
  // level, so it is a parameter error.
  for (int priority : priorities) {
    EXPECT_TRUE(SetThreadPriority(thread, priority));
    EXPECT_EQ(GetThreadPriority(thread), priority);
  }
  EXPECT_FALSE(SetThreadPriority(thread, 3));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(SetThreadPriorityBoost(thread, TRUE));
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_ABOVE_NORMAL);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);

  // ResumeThread returns the prior suspend count: 1 on the call that starts the thread, then 0
  // once it is running.
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(ResumeThread(thread), 0u);
  SetEvent(gate);
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(ran.load(), 1);
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 1234u);
  // The handle stays valid after the thread ends, and every wait on it succeeds at once.
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "the handle stays valid after the thread ends";
  Sleep(0);
  EXPECT_TRUE(CloseHandle(thread));
  CloseHandle(gate);
}

}  // namespace
