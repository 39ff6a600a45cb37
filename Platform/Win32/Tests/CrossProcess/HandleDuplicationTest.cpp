// DuplicateHandle within this process and across processes, and OpenProcess
// with the rights it is asked for: results and error codes as on Windows.
#include "ProgramFixture.h"

namespace {

using HandleDuplicationTest = ProgramFixture;

SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};

constexpr DWORD kNoSuchProcess = 0xFFFFFFFC;

bool Signalled(HANDLE object) { return WaitForSingleObject(object, 0) == WAIT_OBJECT_0; }

TEST_F(HandleDuplicationTest, DuplicateInThisProcessNamesTheSameObjectWithTheAccessAskedFor) {
  HANDLE self = GetCurrentProcess();
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE same = nullptr, waitOnly = nullptr;
  // `same` keeps the event's full access, while `waitOnly` gets only SYNCHRONIZE. So `waitOnly`
  // can be waited on, but ResetEvent through it is refused with ERROR_ACCESS_DENIED.
  ASSERT_TRUE(DuplicateHandle(self, event, self, &same, 0, FALSE, DUPLICATE_SAME_ACCESS));
  ASSERT_TRUE(DuplicateHandle(self, event, self, &waitOnly, SYNCHRONIZE, FALSE, 0));
  // The copy is a different handle value for the same object, so SetEvent through `same` shows up
  // on `event` and `waitOnly`.
  EXPECT_NE(same, event);
  EXPECT_TRUE(SetEvent(same));
  EXPECT_TRUE(Signalled(event));
  EXPECT_TRUE(Signalled(waitOnly));
  EXPECT_FALSE(ResetEvent(waitOnly));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  HANDLE moved = nullptr;
  // DUPLICATE_CLOSE_SOURCE closes `same` as part of the call, so `moved` takes its place. The
  // final loop closes `moved` and never `same`.
  ASSERT_TRUE(DuplicateHandle(self, same, self, &moved, 0, FALSE, DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
  EXPECT_EQ(WaitForSingleObject(same, 0), WAIT_FAILED) << "the source is closed";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // The event is manual-reset, so it stays signalled until this reset through `moved`, which
  // reaches the same object.
  EXPECT_TRUE(ResetEvent(moved));
  EXPECT_FALSE(Signalled(event));
  for (HANDLE handle : {event, waitOnly, moved}) EXPECT_TRUE(CloseHandle(handle));
}

TEST_F(HandleDuplicationTest, PseudoHandleOfTheProcessBecomesARealHandle) {
  HANDLE self = GetCurrentProcess(), real = nullptr;
  // Duplicating the GetCurrentProcess pseudo-handle gives a real handle with a different value.
  // Waiting on it times out because this process is still running.
  ASSERT_TRUE(DuplicateHandle(self, self, self, &real, 0, FALSE, DUPLICATE_SAME_ACCESS));
  EXPECT_NE(real, self);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(real, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(real, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(CloseHandle(real));
}

TEST_F(HandleDuplicationTest, BadHandlesAreRefused) {
  HANDLE self = GetCurrentProcess();
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // A handle value this process has not opened, used for the "not open" cases.
  HANDLE unused = reinterpret_cast<HANDLE>(uintptr_t{0x7FF0});
  // Each case fails with ERROR_INVALID_HANDLE, whether the bad value is the source handle or the
  // source process (including an event passed where a process is expected).
  struct Case {
    const char *what;
    HANDLE sourceProcess, source;
  } cases[] = {
      {"null source", self, nullptr},
      {"source not open", self, unused},
      {"source process is an event", event, event},
      {"source process not open", unused, event},
  };
  for (const Case &c : cases) {
    HANDLE out = nullptr;
    // Clearing the error first keeps a stale ERROR_INVALID_HANDLE from satisfying the check.
    SetLastError(0);
    EXPECT_FALSE(DuplicateHandle(c.sourceProcess, c.source, self, &out, 0, FALSE, DUPLICATE_SAME_ACCESS)) << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << c.what;
  }
  CloseHandle(event);
}

TEST_F(HandleDuplicationTest, OpenProcessGrantsTheRightsAskedFor) {
  // The child gets this inheritable event's value on its command line, and the test waits for it
  // before opening the child's process.
  HANDLE ready = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
  PROCESS_INFORMATION child = StartProbe(u"hold-mutex Global\\opened " + HandleText(ready));
  ASSERT_EQ(WaitForSingleObject(ready, machine::kWaitBoundMs), WAIT_OBJECT_0);

  // This handle has no PROCESS_TERMINATE or PROCESS_DUP_HANDLE right. So it can read the exit code
  // and wait, but TerminateProcess and DuplicateHandle out of the child are refused.
  HANDLE watcher = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, child.dwProcessId);
  ASSERT_NE(watcher, nullptr);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(watcher, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_FALSE(TerminateProcess(watcher, 3));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HANDLE stolen = nullptr;
  EXPECT_FALSE(DuplicateHandle(watcher, ready, GetCurrentProcess(), &stolen, 0, FALSE, DUPLICATE_SAME_ACCESS));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "no PROCESS_DUP_HANDLE";

  // This handle has only PROCESS_TERMINATE, so reading the exit code through it is refused, while
  // terminating with code 3 succeeds.
  HANDLE killer = OpenProcess(PROCESS_TERMINATE, FALSE, child.dwProcessId);
  ASSERT_NE(killer, nullptr);
  EXPECT_FALSE(GetExitCodeProcess(killer, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(TerminateProcess(killer, 3));
  EXPECT_EQ(WaitForSingleObject(watcher, machine::kWaitBoundMs), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(watcher, &code));
  EXPECT_EQ(code, 3u);
  EXPECT_EQ(Finish(child), 3u);

  // A zero id and an id that names no process are both refused with ERROR_INVALID_PARAMETER.
  for (DWORD processId : {DWORD{0}, kNoSuchProcess}) {
    SetLastError(0);
    EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, processId), nullptr) << processId;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << processId;
  }
  for (HANDLE handle : {watcher, killer, ready}) CloseHandle(handle);
}

// The child answers each ping by setting the handle value it was given for
// pong. The parent closes that value in the child: the child's next answer
// fails with ERROR_INVALID_HANDLE (it exits 3) instead of reaching the event
// the value named before.
TEST_F(HandleDuplicationTest, HandlesMoveBetweenProcessesAndTheSourceSeesItsHandleClosed) {
  // Auto-reset events: each SetEvent releases one wait and clears itself, so each ping gets one
  // pong.
  HANDLE ping = CreateEventW(&inheritable, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEventW(&inheritable, FALSE, FALSE, nullptr);
  PROCESS_INFORMATION child = StartProbe(u"echo " + HandleText(ping) + u" " + HandleText(pong));
  ASSERT_TRUE(SetEvent(ping));
  ASSERT_EQ(WaitForSingleObject(pong, machine::kWaitBoundMs), WAIT_OBJECT_0) << "the child answers";

  // Into the child and back out of it, closing it there.
  HANDLE self = GetCurrentProcess();
  HANDLE answer = CreateEventW(nullptr, TRUE, FALSE, nullptr), inChild = nullptr, back = nullptr;
  // `inChild` is a value in the child's handle table. The next call copies it back and closes it
  // there.
  ASSERT_TRUE(DuplicateHandle(self, answer, child.hProcess, &inChild, 0, FALSE, DUPLICATE_SAME_ACCESS));
  ASSERT_TRUE(
      DuplicateHandle(child.hProcess, inChild, self, &back, 0, FALSE, DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
  EXPECT_TRUE(SetEvent(back));
  EXPECT_TRUE(Signalled(answer));
  HANDLE again = nullptr;
  // The value was closed in the child by DUPLICATE_CLOSE_SOURCE, so copying it again fails.
  EXPECT_FALSE(DuplicateHandle(child.hProcess, inChild, self, &again, 0, FALSE, DUPLICATE_SAME_ACCESS));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << "closed in the child";

  // The child's ping handle (inherited at the same value), copied out.
  HANDLE pingCopy = nullptr;
  ASSERT_TRUE(DuplicateHandle(child.hProcess, ping, self, &pingCopy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  // With no target process, DUPLICATE_CLOSE_SOURCE only closes the child's pong handle.
  ASSERT_TRUE(DuplicateHandle(child.hProcess, pong, nullptr, nullptr, 0, FALSE, DUPLICATE_CLOSE_SOURCE));
  // This ping makes the child answer through its now-closed pong value, so it exits 3 and `pong`
  // stays unsignalled.
  ASSERT_TRUE(SetEvent(pingCopy));
  EXPECT_EQ(WaitForSingleObject(child.hProcess, machine::kWaitBoundMs), WAIT_OBJECT_0);
  EXPECT_FALSE(Signalled(pong)) << "the child's closed handle no longer reaches its old event";
  EXPECT_EQ(Finish(child), 3u);
  for (HANDLE handle : {ping, pong, pingCopy, answer, back}) CloseHandle(handle);
}

}  // namespace
