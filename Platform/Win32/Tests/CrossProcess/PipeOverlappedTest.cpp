// Overlapped pipe I/O and PeekNamedPipe, as Windows answers them: connects,
// reads and writes that complete at once or pend, their completion through
// GetOverlappedResult and the OVERLAPPED's event or the pipe handle itself,
// message reads into short buffers, and cancels by CancelIoEx and CancelIo.
#include "PipeCalls.h"
#include "ProgramFixture.h"

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char16_t *kName = u"\\\\.\\pipe\\Soverlapped";

class PipeOverlappedTest : public ProgramFixture {
 protected:
  void TearDown() override {
    for (HANDLE handle : handles_) CloseHandle(handle);
    ProgramFixture::TearDown();
  }
  HANDLE Keep(HANDLE handle) {
    EXPECT_NE(handle, INVALID_HANDLE_VALUE);
    handles_.push_back(handle);
    return handle;
  }
  HANDLE Server(DWORD pipeMode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE) {
    return Keep(
        CreateNamedPipeW(kName, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, pipeMode, 4, 4096, 4096, 0, nullptr));
  }
  HANDLE Client(DWORD flags = FILE_FLAG_OVERLAPPED) {
    return Keep(CreateFileW(kName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr));
  }
  // An OVERLAPPED with a manual-reset event, as programs usually give one.
  OVERLAPPED WithEvent() {
    OVERLAPPED overlapped{};
    overlapped.hEvent = Keep(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    return overlapped;
  }
  void Send(HANDLE pipe, const std::string &text) {
    DWORD written = 0;
    OVERLAPPED overlapped = WithEvent();
    ASSERT_TRUE(WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), &written, &overlapped));
    EXPECT_EQ(written, text.size());
  }

  std::vector<HANDLE> handles_;
};

struct Outcome {
  BOOL ok;
  DWORD error;
  DWORD bytes;
};

Outcome Result(HANDLE pipe, OVERLAPPED &overlapped, BOOL wait) {
  DWORD bytes = 0;
  SetLastError(0);
  BOOL ok = GetOverlappedResult(pipe, &overlapped, &bytes, wait);
  return {ok, ok ? 0 : GetLastError(), bytes};
}

Outcome StartRead(HANDLE pipe, void *buffer, DWORD size, OVERLAPPED &overlapped) {
  DWORD bytes = 0;
  SetLastError(0);
  BOOL ok = ReadFile(pipe, buffer, size, &bytes, &overlapped);
  return {ok, ok ? 0 : GetLastError(), bytes};
}

TEST_F(PipeOverlappedTest, ConnectPendsUntilAClientComesOrAnswersThatOneIsThere) {
  HANDLE server = Server();
  OVERLAPPED connect = WithEvent();
  EXPECT_FALSE(ConnectNamedPipe(server, &connect));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_EQ(Result(server, connect, FALSE).error, static_cast<DWORD>(ERROR_IO_INCOMPLETE));
  EXPECT_EQ(WaitForSingleObject(connect.hEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  Client();
  EXPECT_EQ(WaitForSingleObject(connect.hEvent, machine::kWaitBoundMs), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_TRUE(Result(server, connect, TRUE).ok);

  // A client that came first: the connect fails, and the pipe is connected.
  HANDLE second = Server();
  HANDLE client = Client();
  OVERLAPPED again = WithEvent();
  EXPECT_FALSE(ConnectNamedPipe(second, &again));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_CONNECTED));
  Send(client, "hello");
  char buffer[8] = {};
  OVERLAPPED read = WithEvent();
  Outcome got = StartRead(second, buffer, sizeof buffer, read);
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.bytes, 5u);
}

TEST_F(PipeOverlappedTest, ReadsCompleteAtOnceOrWhenDataComes) {
  HANDLE server = Server();
  HANDLE client = Client();
  char buffer[16] = {};

  // Data already there: done at once, and reported in the OVERLAPPED too.
  Send(client, "first");
  OVERLAPPED now = WithEvent();
  Outcome got = StartRead(server, buffer, sizeof buffer, now);
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.bytes, 5u);
  EXPECT_EQ(now.Internal, 0u);
  EXPECT_EQ(now.InternalHigh, 5u);
  EXPECT_EQ(WaitForSingleObject(now.hEvent, 0), static_cast<DWORD>(WAIT_OBJECT_0));

  // No data: pending until the peer writes; the event is reset at the start.
  OVERLAPPED later = WithEvent();
  SetEvent(later.hEvent);
  got = StartRead(server, buffer, sizeof buffer, later);
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.error, static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_EQ(WaitForSingleObject(later.hEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  Send(client, "second!");
  Outcome done = Result(server, later, TRUE);
  EXPECT_TRUE(done.ok);
  EXPECT_EQ(done.bytes, 7u);
  EXPECT_EQ(std::string(buffer, 7), "second!");

  // Without an event the pipe handle itself is signalled.
  OVERLAPPED bare{};
  got = StartRead(client, buffer, sizeof buffer, bare);
  EXPECT_EQ(got.error, static_cast<DWORD>(ERROR_IO_PENDING));
  Send(server, "back");
  EXPECT_EQ(WaitForSingleObject(client, machine::kWaitBoundMs), static_cast<DWORD>(WAIT_OBJECT_0));
  done = Result(client, bare, TRUE);
  EXPECT_TRUE(done.ok);
  EXPECT_EQ(done.bytes, 4u);

  // Reads pending in turn get the messages in turn.
  char one[8] = {}, two[8] = {};
  OVERLAPPED first = WithEvent(), second = WithEvent();
  EXPECT_EQ(StartRead(server, one, sizeof one, first).error, static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_EQ(StartRead(server, two, sizeof two, second).error, static_cast<DWORD>(ERROR_IO_PENDING));
  Send(client, "one");
  Send(client, "two");
  EXPECT_EQ(Result(server, first, TRUE).bytes, 3u);
  EXPECT_EQ(Result(server, second, TRUE).bytes, 3u);
  EXPECT_EQ(std::string(one), "one");
  EXPECT_EQ(std::string(two), "two");
}

// A program may free its OVERLAPPED as soon as the status shows the request
// done (polled, not waited for on the event): nothing touches it afterwards.
// AddressSanitizer sees a late write or read.
TEST_F(PipeOverlappedTest, AnOverlappedFreedOnceItsStatusShowsIsNotTouchedAgain) {
  HANDLE server = Server();
  HANDLE client = Client();
  HANDLE event = Keep(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  for (int round = 0; round < 200; ++round) {
    auto overlapped = std::make_unique<OVERLAPPED>();
    overlapped->hEvent = event;
    char buffer[8];
    Outcome started = StartRead(server, buffer, sizeof buffer, *overlapped);
    ASSERT_EQ(started.error, static_cast<DWORD>(ERROR_IO_PENDING)) << round;
    Send(client, "ping");
    Outcome done{};
    while ((done = Result(server, *overlapped, FALSE)).error == ERROR_IO_INCOMPLETE) std::this_thread::yield();
    ASSERT_TRUE(done.ok) << round;
    overlapped.reset();
  }
  // The last completion's event, before the machine goes with the test.
  EXPECT_EQ(WaitForSingleObject(event, machine::kWaitBoundMs), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST_F(PipeOverlappedTest, AMessageLongerThanTheBufferAnswersMoreData) {
  HANDLE server = Server();
  HANDLE client = Client();
  char buffer[4] = {};
  Send(client, "abcdefgh");
  OVERLAPPED now = WithEvent();
  Outcome got = StartRead(server, buffer, sizeof buffer, now);
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.error, static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(got.bytes, 4u);
  Outcome result = Result(server, now, TRUE);
  EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(result.bytes, 4u);
  OVERLAPPED rest = WithEvent();
  EXPECT_TRUE(StartRead(server, buffer, sizeof buffer, rest).ok);
  EXPECT_EQ(std::string(buffer, 4), "efgh");

  OVERLAPPED later = WithEvent();
  EXPECT_EQ(StartRead(server, buffer, 2, later).error, static_cast<DWORD>(ERROR_IO_PENDING));
  Send(client, "xyz");
  result = Result(server, later, TRUE);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(result.bytes, 2u);
}

TEST_F(PipeOverlappedTest, WritesBeyondTheQuotaPendUntilTheReaderMakesRoom) {
  HANDLE server = Server();
  HANDLE client = Client();
  std::vector<char> block(4000, 'q');
  DWORD written = 0;
  OVERLAPPED first = WithEvent();
  EXPECT_TRUE(WriteFile(client, block.data(), 4000, &written, &first));
  OVERLAPPED second = WithEvent();
  EXPECT_FALSE(WriteFile(client, block.data(), 200, &written, &second));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  std::vector<char> buffer(4096);
  OVERLAPPED read = WithEvent();
  EXPECT_TRUE(StartRead(server, buffer.data(), 4096, read).ok);
  Outcome done = Result(client, second, TRUE);
  EXPECT_TRUE(done.ok);
  EXPECT_EQ(done.bytes, 200u);
}

TEST_F(PipeOverlappedTest, CancelsEndRequestsWithOperationAborted) {
  HANDLE server = Server();
  HANDLE client = Client();
  char buffer[8];

  // By its OVERLAPPED: only that one; a second cancel finds nothing.
  OVERLAPPED first = WithEvent(), second = WithEvent();
  EXPECT_EQ(StartRead(server, buffer, sizeof buffer, first).error, static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_EQ(StartRead(server, buffer, sizeof buffer, second).error, static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_TRUE(CancelIoEx(server, &second));
  Outcome cancelled = Result(server, second, TRUE);
  EXPECT_FALSE(cancelled.ok);
  EXPECT_EQ(cancelled.error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_FALSE(CancelIoEx(server, &second));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
  EXPECT_EQ(Result(server, first, FALSE).error, static_cast<DWORD>(ERROR_IO_INCOMPLETE));

  // CancelIo from another thread leaves this thread's request alone.
  std::thread([server] { EXPECT_TRUE(CancelIo(server)); }).join();
  EXPECT_EQ(Result(server, first, FALSE).error, static_cast<DWORD>(ERROR_IO_INCOMPLETE));
  EXPECT_TRUE(CancelIo(server));
  EXPECT_EQ(Result(server, first, TRUE).error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));

  // All of a handle's requests, a connect among them.
  HANDLE listening = Server();
  OVERLAPPED connect = WithEvent();
  EXPECT_FALSE(ConnectNamedPipe(listening, &connect));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_TRUE(CancelIoEx(listening, nullptr));
  EXPECT_EQ(Result(listening, connect, TRUE).error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_FALSE(CancelIoEx(listening, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));

  // The pipe still works after the cancels.
  Send(client, "still");
  OVERLAPPED read = WithEvent();
  Outcome got = StartRead(server, buffer, sizeof buffer, read);
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.bytes, 5u);
}

// A thread's end cancels the requests it issued that still pend, the one
// being served and those waiting their turn, and they have completed by the
// time the thread has ended; another thread's read queued among them on the
// same end stays pending.
TEST_F(PipeOverlappedTest, ThreadsEndCancelsOnlyItsOwnRequests) {
  HANDLE server = Server();
  HANDLE client = Client();
  HANDLE listening = Server();
  char theirs[2][8], mine[8];
  OVERLAPPED served = WithEvent(), queued = WithEvent(), connect = WithEvent(), myRead = WithEvent();
  HANDLE firstIssued = Keep(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE mineIssued = Keep(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::thread thread([&] {
    EXPECT_EQ(StartRead(server, theirs[0], sizeof theirs[0], served).error, static_cast<DWORD>(ERROR_IO_PENDING));
    SetEvent(firstIssued);
    WaitForSingleObject(mineIssued, machine::kWaitBoundMs);
    EXPECT_EQ(StartRead(server, theirs[1], sizeof theirs[1], queued).error, static_cast<DWORD>(ERROR_IO_PENDING));
    EXPECT_FALSE(ConnectNamedPipe(listening, &connect));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  });
  EXPECT_EQ(WaitForSingleObject(firstIssued, machine::kWaitBoundMs), WAIT_OBJECT_0);
  EXPECT_EQ(StartRead(server, mine, sizeof mine, myRead).error, static_cast<DWORD>(ERROR_IO_PENDING));
  SetEvent(mineIssued);
  thread.join();

  EXPECT_EQ(Result(server, served, FALSE).error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(Result(server, queued, FALSE).error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(Result(listening, connect, FALSE).error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(Result(server, myRead, FALSE).error, static_cast<DWORD>(ERROR_IO_INCOMPLETE));
  Send(client, "still");
  ASSERT_EQ(WaitForSingleObject(myRead.hEvent, machine::kWaitBoundMs), WAIT_OBJECT_0);
  Outcome got = Result(server, myRead, FALSE);
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.bytes, 5u);
  EXPECT_EQ(std::string(mine, got.bytes), "still");
}

TEST_F(PipeOverlappedTest, PendingReadsEndWhenThePeerGoes) {
  HANDLE server = Server();
  HANDLE client = Client();
  char buffer[8];
  OVERLAPPED read = WithEvent();
  EXPECT_EQ(StartRead(server, buffer, sizeof buffer, read).error, static_cast<DWORD>(ERROR_IO_PENDING));
  CloseHandle(client);
  handles_.erase(std::find(handles_.begin(), handles_.end(), client));
  EXPECT_EQ(Result(server, read, TRUE).error, static_cast<DWORD>(ERROR_BROKEN_PIPE));
}

struct Peek {
  BOOL ok;
  DWORD error;
  DWORD read, total, left;
};

Peek PeekCall(HANDLE pipe, void *buffer, DWORD size) {
  Peek peek{};
  SetLastError(0);
  peek.ok = PeekNamedPipe(pipe, buffer, size, &peek.read, &peek.total, &peek.left);
  peek.error = peek.ok ? 0 : GetLastError();
  return peek;
}

TEST_F(PipeOverlappedTest, PeekShowsWhatIsQueuedWithoutTakingIt) {
  HANDLE server = Server();
  HANDLE client = Client(0);
  char buffer[16] = {};
  Peek empty = PeekCall(server, buffer, sizeof buffer);
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(empty.read + empty.total + empty.left, 0u);

  // A message pipe: the front message's part, what is left of it, and all
  // queued bytes.
  Send(client, "hello");
  Send(client, "abc");
  Peek part = PeekCall(server, buffer, 2);
  EXPECT_TRUE(part.ok);
  EXPECT_EQ(part.read, 2u);
  EXPECT_EQ(part.total, 8u);
  EXPECT_EQ(part.left, 3u);
  EXPECT_EQ(std::string(buffer, 2), "he");
  Peek sizes = PeekCall(server, nullptr, 0);
  EXPECT_EQ(sizes.total, 8u);
  EXPECT_EQ(sizes.left, 5u);
  Peek whole = PeekCall(server, buffer, sizeof buffer);
  EXPECT_EQ(whole.read, 5u);
  EXPECT_EQ(whole.left, 0u);
  OVERLAPPED read = WithEvent();
  Outcome got = StartRead(server, buffer, sizeof buffer, read);
  EXPECT_EQ(got.bytes, 5u) << "a peek takes nothing";

  // After the peer closed, what it sent is still seen, then the pipe is
  // broken.
  CloseHandle(client);
  handles_.erase(std::find(handles_.begin(), handles_.end(), client));
  EXPECT_EQ(PeekCall(server, buffer, sizeof buffer).read, 3u);
  OVERLAPPED last = WithEvent();
  EXPECT_TRUE(StartRead(server, buffer, sizeof buffer, last).ok);
  EXPECT_EQ(PeekCall(server, buffer, sizeof buffer).error, static_cast<DWORD>(ERROR_BROKEN_PIPE));
}

TEST_F(PipeOverlappedTest, PeekOnAByteTypePipeReadsAcrossWrites) {
  HANDLE server = Server(PIPE_TYPE_BYTE);
  HANDLE client = Client(0);
  Send(client, "abc");
  Send(client, "defg");
  char buffer[16] = {};
  Peek peek = PeekCall(server, buffer, 5);
  EXPECT_TRUE(peek.ok);
  EXPECT_EQ(peek.read, 5u);
  EXPECT_EQ(peek.total, 7u);
  EXPECT_EQ(peek.left, 0u);
  EXPECT_EQ(std::string(buffer, 5), "abcde");
  DisconnectNamedPipe(server);
  EXPECT_EQ(PeekCall(client, buffer, sizeof buffer).error, static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED));
}

}  // namespace
