// The data path of named pipes in shared memory: waits for data, room and a
// flush, the states the daemon writes into the rings (disconnect, close) as
// seen by a call that sleeps, and messages that wrap round the ring.
#include "PipeCalls.h"
#include "ProgramFixture.h"

#include <chrono>
#include <future>
#include <vector>

namespace {

// Every server instance and client end in these tests opens this one name, and each test closes
// what it opened before the next one starts.
constexpr const char16_t *kName = u"\\\\.\\pipe\\Sring";
// A future that is still pending after this long is taken to be asleep in the call; a timeout here
// shows only that the call had not returned within 100 ms.
constexpr auto kStillWaiting = std::chrono::milliseconds(100);

class PipeRingTest : public ProgramFixture {
 protected:
  // By default both the pipe type and the read mode are message mode. Four instances are allowed,
  // and each direction gets a 4096-byte buffer, which the tests treat as the ring's quota for
  // unread bytes.
  static HANDLE Server(DWORD pipeMode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE) {
    return CreateNamedPipeW(kName, PIPE_ACCESS_DUPLEX, pipeMode, 4, 4096, 4096, 0, nullptr);
  }
  // With OPEN_EXISTING this fails with INVALID_HANDLE_VALUE when no server instance exists, so the
  // tests assert on the client before they use either end.
  static HANDLE Client() {
    return CreateFileW(kName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
};

// Byte i is seed * 31 + i cut to a char, so seed 2 starts 62, 63, … and repeats every 256 bytes; a
// copy that is shifted, cut short or taken from another seed compares unequal.
std::vector<char> Pattern(size_t size, int seed) {
  std::vector<char> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(seed * 31 + i);
  return data;
}

// 4000 bytes fit in the 4096-byte quota, but a further 200 would make 4200, so that write has to
// sleep; the flush has to sleep for as long as any written byte is unread.
TEST_F(PipeRingTest, BlockingWriteAndFlushWaitUntilThePeerReads) {
  HANDLE server = Server();
  HANDLE client = Client();
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  EXPECT_EQ(WriteCall(server, Pattern(4000, 1)).bytes, 4000u);
  // The write runs on its own thread so that this thread can see that it is still pending and then
  // make room for it by reading.
  auto write = std::async(std::launch::async, [server] { return WriteCall(server, Pattern(200, 2)); });
  EXPECT_EQ(write.wait_for(kStillWaiting), std::future_status::timeout) << "4200 bytes exceed the 4096-byte quota";
  auto flush = std::async(std::launch::async, [server] { return FlushFileBuffers(server); });
  std::vector<char> buffer(4096);
  // In message read mode the read stops at the end of the first message, giving 4000 bytes
  // although 4096 were asked for, and the room this frees lets the pending write finish.
  EXPECT_EQ(Read(client, buffer.data(), 4096).bytes, 4000u);
  ASSERT_EQ(write.wait_for(machine::kWaitBound), std::future_status::ready);
  EXPECT_EQ(write.get().bytes, 200u);
  // The write has returned, but its 200 bytes are still in the ring, so the flush keeps waiting.
  EXPECT_EQ(flush.wait_for(kStillWaiting), std::future_status::timeout) << "200 bytes are still unread";
  // This read empties the ring, and only after it may the flush return.
  PipeCallResult second = Read(client, buffer.data(), 4096);
  EXPECT_EQ(std::vector<char>(buffer.begin(), buffer.begin() + second.bytes), Pattern(200, 2));
  ASSERT_EQ(flush.wait_for(machine::kWaitBound), std::future_status::ready);
  EXPECT_TRUE(flush.get());
  CloseHandle(client);
  CloseHandle(server);
}

// What a read that sleeps sees when the daemon changes the pipe under it.
TEST_F(PipeRingTest, SleepingReadsEndWithTheStateTheDaemonSets) {
  // readOnServer picks which end sleeps in a one-byte read; change runs on this thread while that
  // read sleeps; readError is the error the read must end with.
  struct Case {
    const char *what;
    bool readOnServer;
    void (*change)(HANDLE server, HANDLE client);
    DWORD readError;
  };
  const Case cases[] = {
      {"disconnect under the client's read", false, [](HANDLE s, HANDLE) { DisconnectNamedPipe(s); },
       ERROR_PIPE_NOT_CONNECTED},
      {"disconnect under the server's read", true, [](HANDLE s, HANDLE) { DisconnectNamedPipe(s); },
       ERROR_PIPE_NOT_CONNECTED},
      {"client closed under the server's read", true, [](HANDLE, HANDLE c) { CloseHandle(c); }, ERROR_BROKEN_PIPE},
      {"server closed under the client's read", false, [](HANDLE s, HANDLE) { CloseHandle(s); }, ERROR_BROKEN_PIPE},
      {"own end closed by another thread", true, [](HANDLE s, HANDLE) { CloseHandle(s); }, ERROR_OPERATION_ABORTED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh instance and client, so the state one case leaves behind cannot reach
    // the next.
    HANDLE server = Server();
    HANDLE client = Client();
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    HANDLE reader = c.readOnServer ? server : client;
    auto read = std::async(std::launch::async, [reader] {
      char byte;
      return Read(reader, &byte, 1);
    });
    // Nothing has been written, so the read has to be asleep before the change; without this check
    // a read that failed at once would pass as well.
    EXPECT_EQ(read.wait_for(kStillWaiting), std::future_status::timeout);
    c.change(server, client);
    ASSERT_EQ(read.wait_for(machine::kWaitBound), std::future_status::ready);
    PipeCallResult result = read.get();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.readError);
    CloseHandle(server);
    CloseHandle(client);
  }
}

// 400 messages, each up to 8999 bytes, go through a ring of 4096, so most of them wrap round its
// end and are read in several parts.
TEST_F(PipeRingTest, MessagesThatWrapRoundTheRingKeepTheirBoundariesAndBytes) {
  HANDLE server = Server();
  HANDLE client = Client();
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  constexpr int kMessages = 400;
  // For example, i = 5 gives 4885 bytes, more than the ring and the read buffer can hold, and i =
  // 0 gives an empty message.
  auto sizeOf = [](int i) { return static_cast<size_t>((i * 977) % 9000); };
  // The writer sleeps whenever the ring is full, so it has to run at the same time as the reads
  // below. It returns false at its first short write.
  auto writer = std::async(std::launch::async, [&] {
    for (int i = 0; i < kMessages; ++i)
      if (WriteCall(client, Pattern(sizeOf(i), i)).bytes != sizeOf(i)) return false;
    return true;
  });
  std::vector<char> buffer(4096), message;
  for (int i = 0; i < kMessages; ++i) {
    message.clear();
    // The loop starts out as if a read had ended with ERROR_MORE_DATA, so it reads at least once,
    // and it keeps appending parts until a read succeeds. A 4885-byte message comes in as 4096
    // bytes and then 789, and an empty one as a single read of 0 bytes.
    for (PipeCallResult part{FALSE, ERROR_MORE_DATA, 0}; !part.ok && part.error == ERROR_MORE_DATA;) {
      part = Read(server, buffer.data(), 4096);
      message.insert(message.end(), buffer.begin(), buffer.begin() + part.bytes);
    }
    // ASSERT stops at the first wrong message, because every message after a lost boundary would
    // also compare wrong.
    ASSERT_EQ(message, Pattern(sizeOf(i), i)) << "message " << i;
  }
  // The writer can only finish once the reads above have drained its last messages.
  ASSERT_EQ(writer.wait_for(machine::kWaitBound), std::future_status::ready);
  EXPECT_TRUE(writer.get());
  CloseHandle(client);
  CloseHandle(server);
}

// Both the pipe type and the read mode are byte mode, and PIPE_NOWAIT makes reads and writes
// return at once instead of sleeping.
TEST_F(PipeRingTest, ByteStreamsReadAcrossWritesAndTakeWhatFitsWithoutWaiting) {
  HANDLE server = Server(PIPE_TYPE_BYTE | PIPE_NOWAIT);
  HANDLE client = Client();
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  EXPECT_EQ(WriteCall(server, Pattern(3000, 1)).bytes, 3000u);
  // 3000 bytes are already in the ring, so 1096 more fill it to 4096, and the 10-byte write after
  // this one gets 0.
  EXPECT_EQ(WriteCall(server, Pattern(3000, 2)).bytes, 1096u) << "a byte stream takes what fits";
  EXPECT_EQ(WriteCall(server, Pattern(10, 3)).bytes, 0u);
  std::vector<char> buffer(8192);
  EXPECT_EQ(Read(client, buffer.data(), 8192).bytes, 4096u) << "byte read mode reads across writes";
  // The client has written nothing yet, so the server's inbound side is empty.
  PipeCallResult empty = Read(server, buffer.data(), 1);
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.error, static_cast<DWORD>(ERROR_NO_DATA)) << "a PIPE_NOWAIT read without data";
  // These 7 bytes are never read; after the disconnect below they are gone.
  EXPECT_EQ(WriteCall(client, Pattern(7, 5)).bytes, 7u);
  CloseHandle(client);
  // A disconnect discards what the old client wrote; the handle value comes
  // back for a new client end of the same instance.
  DisconnectNamedPipe(server);
  // The read fails as not connected instead of returning the old client's 7 bytes.
  PipeCallResult cutOff = Read(server, buffer.data(), 8192);
  EXPECT_FALSE(cutOff.ok);
  EXPECT_EQ(cutOff.error, static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED));
  // The instance waits for a client again, so Client can open it.
  ConnectNamedPipe(server, nullptr);
  HANDLE again = Client();
  EXPECT_EQ(WriteCall(again, Pattern(5, 4)).bytes, 5u);
  // Only the new client's 5 bytes come back, which shows the 7 were thrown away.
  PipeCallResult fresh = Read(server, buffer.data(), 8192);
  EXPECT_EQ(std::vector<char>(buffer.begin(), buffer.begin() + fresh.bytes), Pattern(5, 4));
  CloseHandle(again);
  CloseHandle(server);
}

}  // namespace
