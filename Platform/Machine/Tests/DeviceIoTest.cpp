// Device I/O end to end between this test process (joined to the machine) and
// the test device that the daemon hosts.
#include "Devices/DeviceFixture.h"
#include "Devices/PeriodClient.h"

#include <windows.h>

#include <platform/LatencyProbes.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

namespace {

using DeviceIoTest = DeviceFixture;


// Upper-cases ASCII letters only and leaves every other code unit as it is, so u"\\TestFilter"
// becomes u"\\TESTFILTER". The test uses it to show that an interface path opens without regard to
// case.
std::u16string Upper(std::u16string text) {
  for (char16_t &c : text)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return text;
}

// An overlapped IOCTL_TEST_PEND and the output it completes into.
struct Pended {
  // Value-initialised, so the offsets are zero and there is no event until a caller sets hEvent. A
  // request started with no event signals the file handle when it completes. The object must stay
  // at one address while its request pends, because CancelIoEx and GetOverlappedResult find the
  // request by this address.
  OVERLAPPED overlapped{};
  // The output buffer the pended request writes into when it is released. It is a member so that
  // it lives as long as the OVERLAPPED, after Start has returned.
  DWORD marker = 0;
  // True when the request pends.
  bool Start(HANDLE device) {
    // Succeeds only when the call fails with ERROR_IO_PENDING. A request that completes at once,
    // or fails for another reason, gives false, and the callers then stop at their ASSERT. No
    // byte-count pointer is passed, which an overlapped call allows.
    return !DeviceIoControl(device, IOCTL_TEST_PEND, nullptr, 0, &marker, sizeof marker, nullptr, &overlapped) &&
           GetLastError() == ERROR_IO_PENDING;
  }
};

// Reads the whole file through its stream buffer. A file that cannot be opened gives an empty
// string, and the find in the lock test then fails with the log's contents printed.
std::string ReadFile(const std::string &path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// The counts include each handle Stats opens. device, again and the first Stats make three opens,
// and the open ending in X adds none. The second Stats is the fourth, which is still open, so
// cleanups and closes stay at three.
TEST_F(DeviceIoTest, OpensTheListedInterfaceWithoutCaseAndRefusesOthers) {
  EXPECT_EQ(machine().DeviceInterfaces().size(), 1u);
  ASSERT_NE(path_.find(u"\\TestFilter"), std::u16string::npos);
  // Drops the first four characters of the listed path and puts the "\\\\.\\" form in their place,
  // in upper case. This shows that both the prefix form and the case are matched loosely.
  std::u16string dotted = u"\\\\.\\" + Upper(path_.substr(4));
  HANDLE device = CreateFileW(dotted.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE) << GetLastError();
  // Narrows each char16_t to a char, which keeps the path only while it is ASCII. It exercises the
  // A entry point on the same path.
  std::string narrow(path_.begin(), path_.end());
  HANDLE again = CreateFileA(narrow.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(again, INVALID_HANDLE_VALUE) << GetLastError();
  // Changing only the last character must miss, so matching is on the whole name and not on a
  // prefix.
  std::u16string other = path_.substr(0, path_.size() - 1) + u"X";
  EXPECT_EQ(CreateFileW(other.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  auto stats = Stats();
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->opens, 3u);
  EXPECT_TRUE(CloseHandle(device));
  EXPECT_TRUE(CloseHandle(again));
  ASSERT_TRUE(CountsReturnTo({0, 0, 0, 0, 1, 1}));
  stats = Stats();
  EXPECT_EQ(stats->opens, 4u);
  EXPECT_EQ(stats->cleanups, 3u);
  EXPECT_EQ(stats->closes, 3u);
}

// METHOD_NEITHER: the input and the output both arrive, and only what the
// driver reports comes back.
TEST_F(DeviceIoTest, NeitherMethodCopiesBothBuffersInAndTheOutputBack) {
  HANDLE device = Open();
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  // sizeof input is 8 with the terminating NUL, so returned must be 8. output[8] must still hold
  // the '#' fill, which shows that nothing past the reported length was copied back.
  char input[] = "request";
  char output[16];
  std::memset(output, '#', sizeof output);
  DWORD returned = 0;
  ASSERT_TRUE(Control(device, IOCTL_TEST_ECHO, input, sizeof input, output, sizeof output, &returned));
  EXPECT_EQ(returned, sizeof input);
  EXPECT_STREQ(output, "request");
  EXPECT_EQ(output[sizeof input], '#');
  // A code the device does not handle reaches the driver and fails there with
  // ERROR_INVALID_FUNCTION.
  EXPECT_FALSE(Control(device, 0x00220FFF));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  CloseHandle(device);
}

// Lengths whose block could not fit in the shared heap are refused before
// anything is copied (the buffers here are far smaller than they claim).
TEST_F(DeviceIoTest, LengthsBeyondTheSharedHeapAreRefused) {
  HANDLE device = Open();
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  // The real buffers are 16 bytes, so honouring any of these lengths would read or write far past
  // them. The refusal has to come before any copy.
  char input[16] = {}, output[16] = {};
  struct Case {
    DWORD inSize, outSize;
  } cases[] = {{0xFFFFFFF8u, 16}, {16, 0xFFFFFFFFu}, {0xFFFFFFF1u, 0xFFFFFFF1u}};
  for (const Case &c : cases) {
    // Cleared first so that the expected error is known to come from this call.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(DeviceIoControl(device, IOCTL_TEST_ECHO, input, c.inSize, output, c.outSize, nullptr, nullptr))
        << c.inSize << " " << c.outSize;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.inSize << " " << c.outSize;
  }
  // No request reached the device, so all three were refused on the caller's side of the machine.
  EXPECT_EQ(machine().DeviceCounts()->requests, 0u);
  CloseHandle(device);
}

// The access bits of a control code are checked against the handle before
// the driver sees the request (the device knows none of these codes, so
// what passes the check fails there with ERROR_INVALID_FUNCTION); a wait
// needs SYNCHRONIZE.
TEST_F(DeviceIoTest, ControlCodesNeedTheAccessTheyName) {
  // The three codes differ only in function number and in the access bits CTL_CODE packs in. Each
  // case opens a handle with some access and expects ERROR_INVALID_FUNCTION when the access covers
  // the code, and ERROR_ACCESS_DENIED when it does not.
  constexpr DWORD kNeedsRead = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x8F0, METHOD_BUFFERED, FILE_READ_ACCESS);
  constexpr DWORD kNeedsWrite = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x8F1, METHOD_BUFFERED, FILE_WRITE_ACCESS);
  // Needing both rights means GENERIC_READ alone is refused, while read plus write reaches the
  // device.
  constexpr DWORD kNeedsBoth = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x8F2, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);
  struct Case {
    DWORD access;
    DWORD code;
    DWORD error;
  } cases[] = {
      {GENERIC_READ, kNeedsRead, ERROR_INVALID_FUNCTION},
      {GENERIC_READ, kNeedsWrite, ERROR_ACCESS_DENIED},
      {GENERIC_WRITE, kNeedsRead, ERROR_ACCESS_DENIED},
      {GENERIC_WRITE, kNeedsWrite, ERROR_INVALID_FUNCTION},
      {GENERIC_READ, kNeedsBoth, ERROR_ACCESS_DENIED},
      {GENERIC_READ | GENERIC_WRITE, kNeedsBoth, ERROR_INVALID_FUNCTION},
      {0, kNeedsRead, ERROR_ACCESS_DENIED},
  };
  for (const Case &c : cases) {
    HANDLE device = CreateFileW(path_.c_str(), c.access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(DeviceIoControl(device, c.code, nullptr, 0, nullptr, 0, nullptr, nullptr)) << c.access << " " << c.code;
    EXPECT_EQ(GetLastError(), c.error) << c.access << " " << c.code;
    CloseHandle(device);
  }
  // Access 0 grants no rights at all, so both the read-coded request above and a wait are refused
  // on such a handle.
  HANDLE queryOnly = CreateFileW(path_.c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(queryOnly, INVALID_HANDLE_VALUE);
  EXPECT_EQ(WaitForSingleObject(queryOnly, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(Control(queryOnly, IOCTL_TEST_ECHO)) << "FILE_ANY_ACCESS needs no right";
  CloseHandle(queryOnly);
}

TEST_F(DeviceIoTest, PeriodLoopDeliversEveryPeriodInOrder) {
  HANDLE device = Open();
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  {
    // Start makes the device lock two memory ranges and take two event references, as the counts
    // below show. The client's scope ends before Stats, so a stream count of 0 shows its teardown
    // closed the stream.
    PeriodClient client(device, 256);
    ASSERT_EQ(client.Start(), "");
    auto counts = machine().DeviceCounts();
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->lockedRanges, 2u);
    EXPECT_EQ(counts->eventReferences, 2u);
    ASSERT_EQ(client.Run(10000, 5000), "");
  }
  auto stats = Stats();
  ASSERT_TRUE(stats);
  // No faults across the whole Run means the device saw every period in order.
  EXPECT_EQ(stats->faults, 0u);
  EXPECT_EQ(stats->streams, 0u);
  CloseHandle(device);
  EXPECT_TRUE(CountsReturnTo({0, 0, 0, 0, 1, 1}));
}

// The latency probes of benchmarks, on the period loop: the device sets a
// period's event only once the previous answer reached it, so each wake's
// set lies after the previous answer's dispatch and before the wake, and
// each answer's dispatch before the request returned. An event only this
// process sets reports no kernel set.
TEST_F(DeviceIoTest, LatencyProbesStampTheKernelsSetAndTheDispatch) {
  // Steady-clock nanoseconds, compared directly with the probes' stamps, so both must use the same
  // clock.
  auto steadyNow = [] {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  };
  HANDLE device = Open();
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  {
    PeriodClient client(device, 256);
    // Taken before Start, so the first period's kernel set must come after it. Each later period
    // is chained to the previous answer's dispatch, which is assigned at the end of the loop.
    uint64_t answered = steadyNow();
    ASSERT_EQ(client.Start(), "");
    for (int period = 0; period < 20; ++period) {
      ASSERT_EQ(client.Step(5000), "");
      const uint64_t returned = steadyNow();
      // Read straight after Step returns, so they describe this period and not a later one.
      const uint64_t setAt = platform::LastWakeKernelSetAt(), dispatchedAt = platform::LastRequestDispatchedAt();
      EXPECT_LE(answered, setAt) << "period " << period;
      EXPECT_LT(setAt, dispatchedAt) << "period " << period;
      EXPECT_LE(dispatchedAt, returned) << "period " << period;
      answered = dispatchedAt;
    }
  }
  CloseHandle(device);
  // An auto-reset event created signalled: the wait consumes a state this process set itself, so
  // no kernel set is stamped and the probe reads 0.
  HANDLE own = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  ASSERT_EQ(WaitForSingleObject(own, 0), WAIT_OBJECT_0);
  EXPECT_EQ(platform::LastWakeKernelSetAt(), 0u);
  CloseHandle(own);
}

// A warning status is a result: the driver's bytes come back with
// ERROR_MORE_DATA, on a synchronous and on an overlapped handle.
TEST_F(DeviceIoTest, BufferedWarningReturnsTheDriversBytes) {
  // Run once on a synchronous handle and once on an overlapped one. On the overlapped handle the
  // call may pend, and then GetOverlappedResult waits for the result.
  for (DWORD flags : {DWORD{0}, DWORD{FILE_FLAG_OVERLAPPED}}) {
    HANDLE device = Open(flags);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    // Six bytes pre-filled with '#'. Each must come back as kOverflowByte and returned must be 6,
    // even though the call reports failure.
    uint8_t output[6];
    std::memset(output, '#', sizeof output);
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD returned = 0;
    SetLastError(ERROR_SUCCESS);
    BOOL done = DeviceIoControl(device, IOCTL_TEST_OVERFLOW, nullptr, 0, output, sizeof output, &returned,
                                flags ? &overlapped : nullptr);
    // Only a pend on the overlapped handle is waited out. Any other failure is checked as it
    // stands.
    if (!done && flags && GetLastError() == ERROR_IO_PENDING)
      done = GetOverlappedResult(device, &overlapped, &returned, TRUE);
    EXPECT_FALSE(done) << flags;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA)) << flags;
    EXPECT_EQ(returned, sizeof output) << flags;
    for (uint8_t byte : output) EXPECT_EQ(byte, kOverflowByte) << flags;
    CloseHandle(overlapped.hEvent);
    CloseHandle(device);
  }
}

// A request the driver completes inside its dispatch routine returns its
// result from the call on an overlapped handle too, never ERROR_IO_PENDING,
// however late the daemon's answer comes after the completion (the
// process's completion thread sees it first then). Many rounds, since the
// order of the two is a race.
TEST_F(DeviceIoTest, RequestsCompletedInDispatchReturnDirectlyOnAnOverlappedHandle) {
  HANDLE device = Open(FILE_FLAG_OVERLAPPED);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  struct Case {
    DWORD code;
    BOOL result;
    DWORD error;
  };
  // A success, a warning and an error. Each must come straight back from the call, whether it
  // succeeds or fails.
  const Case cases[] = {
      {IOCTL_TEST_ECHO, TRUE, ERROR_SUCCESS},
      {IOCTL_TEST_OVERFLOW, FALSE, ERROR_MORE_DATA},
      {TEST_DEVICE_IOCTL(0x7F, METHOD_BUFFERED), FALSE, ERROR_INVALID_FUNCTION},
  };
  // Counts every call that did pend. That pend is still waited out, so no request from one round
  // overlaps the next, and the count must end at zero.
  size_t pendingAnswers = 0;
  for (int round = 0; round < 300; ++round) {
    for (const Case &c : cases) {
      OVERLAPPED overlapped{};
      char input[4] = "abc";
      char output[4] = {};
      SetLastError(ERROR_SUCCESS);
      BOOL result = DeviceIoControl(device, c.code, input, sizeof input, output, sizeof output, nullptr, &overlapped);
      DWORD error = result ? ERROR_SUCCESS : GetLastError();
      if (error == ERROR_IO_PENDING) {
        ++pendingAnswers;
        DWORD bytes = 0;
        GetOverlappedResult(device, &overlapped, &bytes, TRUE);
        continue;
      }
      EXPECT_EQ(result, c.result) << c.code << " round " << round;
      EXPECT_EQ(error, c.error) << c.code << " round " << round;
      // Internal holds the status the call completed with, and it must already be final here.
      EXPECT_NE(overlapped.Internal, ULONG_PTR{0x103} /* STATUS_PENDING */) << c.code;
    }
  }
  EXPECT_EQ(pendingAnswers, 0u);
  CloseHandle(device);
  ASSERT_TRUE(CountsReturnTo({0, 0, 0, 0, 1, 1}));
}

TEST_F(DeviceIoTest, LocksOnlySharedHeapMemoryAndLogsTheRest) {
  HANDLE device = Open();
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  // Memory from new and from the stack is not shared-heap memory and must be refused with
  // ERROR_NOACCESS. Only the VirtualAlloc page locks.
  auto heap = std::make_unique<uint32_t[]>(64);
  uint32_t stack[64] = {};
  void *shared = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  ASSERT_NE(shared, nullptr);
  struct Case {
    const char *what;
    void *address;
    bool locks;
  } cases[] = {{"new", heap.get(), false}, {"stack", stack, false}, {"VirtualAlloc", shared, true}};
  for (const Case &c : cases) {
    // 256 bytes from each start address. All three regions are at least that long.
    TestRange range{reinterpret_cast<uint64_t>(c.address), 256, 0};
    EXPECT_EQ(Control(device, IOCTL_TEST_LOCK, &range, sizeof range), c.locks) << c.what;
    if (!c.locks) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOACCESS)) << c.what;
      char address[32];
      // Formatted with %p, so the search matches only if the log writes the address the same way.
      std::snprintf(address, sizeof address, "address %p", c.address);
      std::string log = ReadFile(root() + "/Logs/device-io.log");
      EXPECT_NE(log.find("process " + std::to_string(GetCurrentProcessId()) + ", " + address), std::string::npos)
          << c.what << ": " << log;
    }
  }
  EXPECT_TRUE(VirtualFree(shared, 0, MEM_RELEASE));
  // The second free failing shows that the first really released the region.
  EXPECT_FALSE(VirtualFree(shared, 0, MEM_RELEASE));
  // Checked while the device handle is still open, after the shared page was freed.
  EXPECT_EQ(machine().DeviceCounts()->lockedRanges, 0u);
  CloseHandle(device);
}

TEST_F(DeviceIoTest, ReferencesOnlyOwnEventsWithModifyAccess) {
  HANDLE device = Open();
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  // A named event, so waitOnly reaches the same event with SYNCHRONIZE only. The final wait
  // through waitOnly then shows that the full-access case really set it.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, u"DeviceIoTestEvent");
  HANDLE waitOnly = OpenEventW(SYNCHRONIZE, FALSE, u"DeviceIoTestEvent");
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  ASSERT_TRUE(event && waitOnly && mutex);
  struct Case {
    const char *what;
    HANDLE handle;
    DWORD error;
  } cases[] = {
      {"not owned", reinterpret_cast<HANDLE>(0x7FFC), ERROR_INVALID_HANDLE},
      {"no EVENT_MODIFY_STATE", waitOnly, ERROR_ACCESS_DENIED},
      {"a mutex", mutex, ERROR_INVALID_HANDLE},
      {"full access", event, ERROR_SUCCESS},
  };
  for (const Case &c : cases) {
    TestHandle input{reinterpret_cast<uint64_t>(c.handle)};
    // Cleared, so that the success case can expect ERROR_SUCCESS.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(Control(device, IOCTL_TEST_SET_EVENT, &input, sizeof input), c.error == ERROR_SUCCESS) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  EXPECT_EQ(WaitForSingleObject(waitOnly, 0), WAIT_OBJECT_0);
  for (HANDLE handle : {event, waitOnly, mutex, device}) CloseHandle(handle);
  EXPECT_TRUE(CountsReturnTo({0, 0, 0, 0, 1, 1}));
}

TEST_F(DeviceIoTest, PendedRequestCompletesThroughOverlappedWithEventOrFile) {
  // A second, synchronous handle sends the release, because the overlapped handle's own request is
  // the one pending.
  HANDLE device = Open(FILE_FLAG_OVERLAPPED);
  HANDLE control = Open();
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  // With an event, that event signals the completion. Without one, the device handle itself is
  // waited on.
  for (bool ownEvent : {true, false}) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = ownEvent ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr;
    DWORD marker = 0, bytes = 0;
    EXPECT_FALSE(DeviceIoControl(device, IOCTL_TEST_PEND, nullptr, 0, &marker, sizeof marker, nullptr, &overlapped));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    // A non-waiting query while the request pends must report ERROR_IO_INCOMPLETE, not a result.
    EXPECT_FALSE(GetOverlappedResult(device, &overlapped, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
    ASSERT_TRUE(Control(control, IOCTL_TEST_RELEASE));
    EXPECT_EQ(WaitForSingleObject(ownEvent ? overlapped.hEvent : device, machine::kWaitBoundMs), WAIT_OBJECT_0) << ownEvent;
    ASSERT_TRUE(GetOverlappedResult(device, &overlapped, &bytes, TRUE)) << GetLastError();
    EXPECT_EQ(bytes, sizeof marker);
    EXPECT_EQ(marker, kReleasedMarker);
    if (ownEvent) CloseHandle(overlapped.hEvent);
  }
  CloseHandle(device);
  CloseHandle(control);
}

TEST_F(DeviceIoTest, PendedRequestCompletesToABlockedSynchronousCaller) {
  HANDLE device = Open();
  HANDLE control = Open();
  DWORD marker = 0;
  // The request blocks a worker thread inside Control until the control handle releases it.
  auto caller = std::async(std::launch::async,
                           [&] { return Control(device, IOCTL_TEST_PEND, nullptr, 0, &marker, sizeof marker); });
  // Waiting until the device holds the request first means the not-ready check below shows
  // blocking. Otherwise it could pass only because the request had not arrived yet.
  ASSERT_TRUE(WaitForPended(1));
  EXPECT_EQ(caller.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  ASSERT_TRUE(Control(control, IOCTL_TEST_RELEASE));
  ASSERT_EQ(caller.wait_for(machine::kWaitBound), std::future_status::ready);
  EXPECT_TRUE(caller.get());
  EXPECT_EQ(marker, kReleasedMarker);
  CloseHandle(device);
  CloseHandle(control);
}

// CancelIo and the last close both cancel; a closed handle also releases a
// caller blocked on it.
TEST_F(DeviceIoTest, CancelIoAndCloseCancelPendedRequests) {
  enum class How { CancelIo, CloseOverlapped, CloseSynchronous };
  // CancelIo and closing an overlapped handle are checked through the OVERLAPPED event. Closing a
  // synchronous handle is checked through the blocked caller's error.
  for (How how : {How::CancelIo, How::CloseOverlapped, How::CloseSynchronous}) {
    bool overlappedIo = how != How::CloseSynchronous;
    HANDLE device = Open(overlappedIo ? FILE_FLAG_OVERLAPPED : 0);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD marker = 0;
    std::future<DWORD> blocked;
    if (overlappedIo) {
      EXPECT_FALSE(DeviceIoControl(device, IOCTL_TEST_PEND, nullptr, 0, &marker, sizeof marker, nullptr, &overlapped));
    } else {
      blocked = std::async(std::launch::async, [&] {
        return Control(device, IOCTL_TEST_PEND, nullptr, 0, &marker, sizeof marker) ? 0 : GetLastError();
      });
    }
    // The request must be held by the device before it is cancelled, or the cancel would find
    // nothing.
    ASSERT_TRUE(WaitForPended(1));
    if (how == How::CancelIo)
      EXPECT_TRUE(CancelIo(device));
    else
      EXPECT_TRUE(CloseHandle(device));
    if (overlappedIo) {
      ASSERT_EQ(WaitForSingleObject(overlapped.hEvent, machine::kWaitBoundMs), WAIT_OBJECT_0);
      DWORD bytes = 0;
      EXPECT_FALSE(GetOverlappedResult(device, &overlapped, &bytes, TRUE));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    } else {
      ASSERT_EQ(blocked.wait_for(machine::kWaitBound), std::future_status::ready);
      EXPECT_EQ(blocked.get(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    }
    // The device holds no pended request after any of the three ways.
    EXPECT_EQ(Stats()->pended, 0u);
    // Only after CancelIo is the handle still open. The two close cases closed it above.
    if (how == How::CancelIo) CloseHandle(device);
    CloseHandle(overlapped.hEvent);
  }
  EXPECT_TRUE(CountsReturnTo({0, 0, 0, 0, 1, 1}));
}

// CancelIo reaches only the calling thread's requests; CancelIoEx any
// thread's of the process, all of them or the one of an OVERLAPPED, and
// fails with ERROR_NOT_FOUND when there is nothing to cancel.
TEST_F(DeviceIoTest, CancelIoTakesTheCallersRequestsAndCancelIoExAnyThreads) {
  HANDLE device = Open(FILE_FLAG_OVERLAPPED);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  // Two requests from the other thread and one from this thread, all on the same overlapped
  // handle, each with its own event.
  Pended mine, others[2];
  auto pend = [&](Pended &request) {
    request.overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return request.Start(device);
  };
  // True only if the request completed within the bound and its result is ERROR_OPERATION_ABORTED.
  auto aborted = [&](Pended &request) {
    DWORD bytes = 0;
    return WaitForSingleObject(request.overlapped.hEvent, machine::kWaitBoundMs) == WAIT_OBJECT_0 &&
           !GetOverlappedResult(device, &request.overlapped, &bytes, TRUE) &&
           GetLastError() == ERROR_OPERATION_ABORTED;
  };
  // The other thread stays alive until the end: a thread's end would cancel
  // what it issued.
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::promise<bool> issued;
  std::thread other([&] {
    issued.set_value(pend(others[0]) && pend(others[1]));
    WaitForSingleObject(done, INFINITE);
  });
  // Waits until both of the other thread's requests have pended before this thread issues its own,
  // so WaitForPended(3) counts all three.
  ASSERT_TRUE(issued.get_future().get());
  ASSERT_TRUE(pend(mine));
  ASSERT_TRUE(WaitForPended(3));

  EXPECT_TRUE(CancelIo(device));
  EXPECT_TRUE(aborted(mine));
  // Two requests left means CancelIo took only this thread's request.
  EXPECT_TRUE(WaitForPended(2)) << "CancelIo reached another thread's requests";
  EXPECT_TRUE(CancelIo(device)) << "nothing of this thread's left is no failure";

  // Cancels only the request whose OVERLAPPED is given. Asking again for the same one finds
  // nothing and fails.
  EXPECT_TRUE(CancelIoEx(device, &others[1].overlapped));
  EXPECT_TRUE(aborted(others[1]));
  EXPECT_TRUE(WaitForPended(1));
  EXPECT_FALSE(CancelIoEx(device, &others[1].overlapped));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));

  // A null OVERLAPPED cancels whatever of the handle's requests remain, from any thread.
  EXPECT_TRUE(CancelIoEx(device, nullptr));
  EXPECT_TRUE(aborted(others[0]));
  EXPECT_FALSE(CancelIoEx(device, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));

  // Lets the other thread end only after everything it issued is already finished, so its end
  // cancels nothing here.
  SetEvent(done);
  other.join();
  for (Pended *request : {&mine, &others[0], &others[1]}) CloseHandle(request->overlapped.hEvent);
  CloseHandle(done);
  CloseHandle(device);
  EXPECT_TRUE(CountsReturnTo({0, 0, 0, 0, 1, 1}));
}

// A thread's end cancels the requests it issued that still pend, as its own
// CancelIo would: they have completed cancelled by the time the thread has
// ended, whoever started it; another thread's request on the same handle
// stays pending.
TEST_F(DeviceIoTest, ThreadsEndCancelsOnlyItsOwnPendingRequests) {
  HANDLE device = Open(FILE_FLAG_OVERLAPPED);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  struct ThreadRequest {
    HANDLE device;
    Pended request{};
    bool pending = false;
  };
  enum class Start { CreateThread, HostThread };
  for (Start start : {Start::CreateThread, Start::HostThread}) {
    SCOPED_TRACE(start == Start::CreateThread ? "CreateThread" : "host thread");
    Pended mine;
    mine.overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // This thread's request stays pending throughout and must survive the other thread's end.
    ASSERT_TRUE(mine.Start(device));
    // Without an event of its own: the file's event tells its completion.
    ThreadRequest theirs{device};
    if (start == Start::CreateThread) {
      // A captureless lambda converts to the thread routine pointer. The thread starts its request
      // and returns at once, so the request pends past its end.
      HANDLE thread = CreateThread(
          nullptr, 0,
          [](LPVOID argument) -> DWORD {
            auto &issued = *static_cast<ThreadRequest *>(argument);
            issued.pending = issued.request.Start(issued.device);
            return 0;
          },
          &theirs, 0, nullptr);
      ASSERT_NE(thread, nullptr);
      ASSERT_EQ(WaitForSingleObject(thread, machine::kWaitBoundMs), WAIT_OBJECT_0);
      CloseHandle(thread);
    } else {
      // The same through a std::thread joined at once, so the request again outlives the thread
      // that issued it.
      std::thread([&] { theirs.pending = theirs.request.Start(device); }).join();
    }
    ASSERT_TRUE(theirs.pending);
    DWORD bytes = 0;
    // Already completed, without waiting: the cancel must be finished by the time the thread's end
    // is observed.
    EXPECT_FALSE(GetOverlappedResult(device, &theirs.request.overlapped, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(theirs.request.overlapped.Internal, ULONG_PTR{0xC0000120}) << "STATUS_CANCELLED";
    // theirs had no event, so its completion signalled the file handle.
    EXPECT_EQ(WaitForSingleObject(device, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(WaitForPended(1)) << "the device did not see the cancel, or saw this thread's request cancelled";
    EXPECT_FALSE(GetOverlappedResult(device, &mine.overlapped, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
    // Cancels this thread's own request so the next pass starts with nothing pending.
    EXPECT_TRUE(CancelIo(device));
    ASSERT_EQ(WaitForSingleObject(mine.overlapped.hEvent, machine::kWaitBoundMs), WAIT_OBJECT_0);
    CloseHandle(mine.overlapped.hEvent);
  }
  CloseHandle(device);
  EXPECT_TRUE(CountsReturnTo({0, 0, 0, 0, 1, 1}));
}

// A thread blocked in a synchronous request is reached by CancelIoEx from
// another thread, not by that thread's CancelIo.
TEST_F(DeviceIoTest, CancelIoExEndsAnotherThreadsSynchronousRequest) {
  HANDLE device = Open();
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  DWORD marker = 0;
  auto blocked = std::async(std::launch::async, [&] {
    return Control(device, IOCTL_TEST_PEND, nullptr, 0, &marker, sizeof marker) ? DWORD{0} : GetLastError();
  });
  ASSERT_TRUE(WaitForPended(1));
  // CancelIo from this thread does not reach the other thread's blocked request. The future stays
  // unready and the device still holds one request.
  EXPECT_TRUE(CancelIo(device));
  EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  EXPECT_EQ(Stats()->pended, 1u);
  // CancelIoEx with no OVERLAPPED reaches the synchronous request of the blocked thread.
  EXPECT_TRUE(CancelIoEx(device, nullptr));
  ASSERT_EQ(blocked.wait_for(machine::kWaitBound), std::future_status::ready);
  EXPECT_EQ(blocked.get(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  CloseHandle(device);
  EXPECT_TRUE(CountsReturnTo({0, 0, 0, 0, 1, 1}));
}

TEST_F(DeviceIoTest, SecondRequestOnASynchronousHandleWaitsForTheFirst) {
  HANDLE device = Open();
  HANDLE control = Open();
  DWORD marker = 0;
  // The first request pends on the synchronous handle, so a second request on that handle has to
  // queue behind it.
  auto first = std::async(std::launch::async,
                          [&] { return Control(device, IOCTL_TEST_PEND, nullptr, 0, &marker, sizeof marker); });
  ASSERT_TRUE(WaitForPended(1));
  char input[] = "second", output[8] = {};
  auto second = std::async(
      std::launch::async, [&] { return Control(device, IOCTL_TEST_ECHO, input, sizeof input, output, sizeof output); });
  // After 100 ms the echo, which would otherwise answer at once, still has not returned.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // The second goes through the handle's request ring, which the daemon's
  // worker empties on its own time: the count is waited for.
  EXPECT_TRUE(machine::WaitUntil([&] { return machine().DeviceCounts()->requests == 2u; }));
  // Releasing the first request lets the queued echo run, so both complete and the echo's output
  // arrives.
  ASSERT_TRUE(Control(control, IOCTL_TEST_RELEASE));
  ASSERT_EQ(first.wait_for(machine::kWaitBound), std::future_status::ready);
  ASSERT_EQ(second.wait_for(machine::kWaitBound), std::future_status::ready);
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  EXPECT_STREQ(output, "second");
  CloseHandle(device);
  CloseHandle(control);
}

// A driver that waits in its dispatch routine (as one waiting for its device
// does) holds up only the request it serves: another handle's request is
// dispatched meanwhile, and the machine answers other programs, device
// opens and registry reads while both still wait.
TEST_F(DeviceIoTest, DispatchThatWaitsHoldsUpNoOtherRequest) {
  // Two handles, so each request waits in its own dispatch routine.
  HANDLE handles[2] = {Open(), Open()};
  ASSERT_NE(handles[0], INVALID_HANDLE_VALUE);
  ASSERT_NE(handles[1], INVALID_HANDLE_VALUE);
  // Each wait is given half of kWaitBoundMs.
  const TestWait wait{machine::kWaitBoundMs / 2, 0};
  std::future<bool> waiters[2];
  for (int i = 0; i < 2; ++i)
    waiters[i] = std::async(std::launch::async,
                            [&, handle = handles[i]] { return Control(handle, IOCTL_TEST_WAIT, &wait, sizeof wait); });
  // Both dispatch routines must be waiting before the other requests are tried, or they would not
  // prove anything.
  ASSERT_TRUE(WaitForStat(&TestStats::waiting, 2));

  // Inheritable, so that the spawned probe can set the event through the handle value passed on
  // its command line.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE event = CreateEventW(&inherited, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  // Starting a program and having it set the event needs the machine to answer while both
  // dispatches wait.
  PROCESS_INFORMATION probe = StartProbe(u"set-event " + HandleText(event));
  EXPECT_EQ(Finish(probe), 0u);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\DeviceIoTest", 0, nullptr, 0, KEY_READ, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  auto stats = Stats();
  ASSERT_TRUE(stats);
  // Still two waiting after the program, the event and the registry key shows that none of these
  // ended or waited for the dispatch routines.
  EXPECT_EQ(stats->waiting, 2u) << "the other requests waited for the dispatch routines";
  for (auto &waiter : waiters) EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

  HANDLE control = Open();
  // The release ends both waits, and each request then succeeds.
  ASSERT_TRUE(Control(control, IOCTL_TEST_RELEASE));
  for (auto &waiter : waiters) {
    ASSERT_EQ(waiter.wait_for(machine::kWaitBound), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
  }
  for (HANDLE handle : {handles[0], handles[1], control, event}) CloseHandle(handle);
  EXPECT_TRUE(CountsReturnTo({0, 0, 0, 0, 1, 1}));
}

}  // namespace
