// The daemon's pipe bookkeeping on its own: instance states, message and byte
// reads, quotas, and which waiter is answered when.
#include <gtest/gtest.h>

#include <fileapi.h>
#include <namedpipeapi.h>
#include <winerror.h>

#include <algorithm>
#include <deque>
#include <memory>

#include "NamedPipes.h"

namespace machine {
namespace {

constexpr char16_t kName[] = u"\\\\.\\pipe\\Stest";
constexpr uint32_t kDuplexMessage = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE;

class NamedPipesTest : public ::testing::Test {
 protected:
  Object *NewObject() {
    objects_.push_back(std::make_unique<Object>());
    return objects_.back().get();
  }
  Object *Server(uint32_t pipeMode = kDuplexMessage, uint32_t maxInstances = 255, uint32_t expected = 0,
                 const std::u16string &name = kName) {
    Object *object = NewObject();
    EXPECT_EQ(pipes_.CreateInstance(name, {PIPE_ACCESS_DUPLEX | WRITE_DAC, pipeMode, maxInstances, 4096, 4096}, object),
              expected);
    return object;
  }
  Object *Client(uint32_t expected = 0, const std::u16string &name = kName) {
    Object *object = NewObject();
    EXPECT_EQ(pipes_.OpenClient(name, GENERIC_READ | GENERIC_WRITE, object), expected);
    return object;
  }
  PipeWaiter Next() { return {7, 0, ++sequence_}; }
  // The answers given so far, oldest first.
  std::deque<PipeCompletion> &Done() {
    for (PipeCompletion &c : pipes_.TakeCompletions()) done_.push_back(std::move(c));
    return done_;
  }
  PipeCompletion Take() {
    EXPECT_FALSE(Done().empty());
    if (done_.empty()) return {};
    PipeCompletion c = std::move(done_.front());
    done_.pop_front();
    return c;
  }
  // The answer to one request, wherever it is among the answers given.
  PipeCompletion TakeFor(const PipeWaiter &to) {
    Done();
    auto found =
        std::find_if(done_.begin(), done_.end(), [&](const PipeCompletion &c) { return c.to.sequence == to.sequence; });
    EXPECT_NE(found, done_.end());
    if (found == done_.end()) return {};
    PipeCompletion c = std::move(*found);
    done_.erase(found);
    return c;
  }
  uint32_t Write(Object *end, size_t bytes, uint8_t fill = 1) {
    PipeWaiter to = Next();
    pipes_.Write(end, std::vector<uint8_t>(bytes, fill), to);
    PipeCompletion c = TakeFor(to);
    EXPECT_EQ(c.error, 0u);
    return c.count;
  }
  PipeCompletion Read(Object *end, uint32_t maxBytes) {
    PipeWaiter to = Next();
    pipes_.Read(end, maxBytes, to);
    return TakeFor(to);
  }

  FlightRecorder recorder_{0};
  NamedPipes pipes_{recorder_};
  std::vector<std::unique_ptr<Object>> objects_;
  std::deque<PipeCompletion> done_;
  uint32_t sequence_ = 0;
};

TEST_F(NamedPipesTest, OpeningAndCreatingFollowTheInstanceRules) {
  Client(ERROR_FILE_NOT_FOUND);
  Server(kDuplexMessage, 2, ERROR_INVALID_NAME, u"\\\\.\\pipe\\");
  Server(PIPE_TYPE_BYTE | PIPE_READMODE_MESSAGE, 2, ERROR_INVALID_PARAMETER);
  Server(kDuplexMessage, 0, ERROR_INVALID_PARAMETER);
  Server(kDuplexMessage, 2);
  Client(0, u"\\\\.\\PIPE\\STEST");
  Client(ERROR_PIPE_BUSY);
  Server(kDuplexMessage, 2);
  Server(kDuplexMessage, 2, ERROR_PIPE_BUSY);
  Client();
  Object *firstOnly = NewObject();
  EXPECT_EQ(pipes_.CreateInstance(kName, {PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE, 0, 2, 0, 0}, firstOnly),
            static_cast<uint32_t>(ERROR_ACCESS_DENIED));
}

TEST_F(NamedPipesTest, TwoHundredFiftyFiveInstancesThenBusy) {
  for (int i = 0; i < 255; ++i) Server();
  Server(kDuplexMessage, 255, ERROR_PIPE_BUSY);
  EXPECT_EQ(pipes_.pipeCount(), 1u);
}

TEST_F(NamedPipesTest, MessageLongerThanTheReadKeepsItsRest) {
  Object *server = Server();
  Object *client = Client();
  EXPECT_EQ(Write(client, 5000), 5000u);
  PipeCompletion first = Read(server, 4096);
  EXPECT_EQ(first.error, static_cast<uint32_t>(ERROR_MORE_DATA));
  EXPECT_EQ(first.data.size(), 4096u);
  PipeCompletion rest = Read(server, 4096);
  EXPECT_EQ(rest.error, 0u);
  EXPECT_EQ(rest.data.size(), 904u);
}

TEST_F(NamedPipesTest, ReadModeDecidesWhetherMessagesJoin) {
  Object *server = Server();
  Object *client = Client();
  for (size_t bytes : {10, 0, 20}) Write(server, bytes);
  EXPECT_EQ(Read(client, 100).data.size(), 30u) << "a client starts in byte read mode";
  EXPECT_EQ(pipes_.SetMode(client, PIPE_READMODE_MESSAGE, PIPE_READMODE_MESSAGE), 0u);
  for (size_t bytes : {10, 0, 5}) Write(server, bytes);
  for (size_t bytes : {10, 0, 5}) {
    PipeCompletion read = Read(client, 100);
    EXPECT_EQ(read.error, 0u);
    EXPECT_EQ(read.data.size(), bytes);
  }
  Object *bytes = Server(PIPE_TYPE_BYTE, 255, 0, u"\\\\.\\pipe\\bytes");
  EXPECT_EQ(pipes_.SetMode(bytes, PIPE_READMODE_MESSAGE, PIPE_READMODE_MESSAGE),
            static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
}

TEST_F(NamedPipesTest, NonBlockingWritesStopAtTheQuotaAndWriteNothing) {
  Object *server = Server(kDuplexMessage | PIPE_NOWAIT);
  Client();
  uint32_t total = 0;
  for (int i = 0; i < 4; ++i) total += Write(server, 1024);
  EXPECT_EQ(total, 4096u);
  EXPECT_EQ(Write(server, 1), 0u);
  Object *client = objects_[1].get();
  pipes_.Read(client, 1024, Next());
  EXPECT_EQ(Take().count, 1024u) << "a read makes room";
  EXPECT_EQ(Write(server, 1024), 1024u);
}

TEST_F(NamedPipesTest, BlockingWriteWaitsForRoomAndFlushForTheReader) {
  Object *server = Server();
  Object *client = Client();
  Write(server, 4000);
  pipes_.Write(server, std::vector<uint8_t>(200, 1), Next());
  EXPECT_TRUE(Done().empty());
  pipes_.Flush(server, Next());
  EXPECT_TRUE(Done().empty());
  Read(client, 4096);
  PipeCompletion written = Take();
  EXPECT_EQ(written.count, 200u);
  EXPECT_TRUE(Done().empty()) << "the flush waits until the second message is read";
  Read(client, 4096);
  EXPECT_EQ(Take().error, 0u);
}

TEST_F(NamedPipesTest, PendingReadCompletesWithDataThenWithTheClosedPeer) {
  Object *server = Server();
  Object *client = Client();
  pipes_.Read(server, 100, Next());
  EXPECT_TRUE(Done().empty());
  Write(client, 12);
  EXPECT_EQ(Take().data.size(), 12u);
  Write(client, 3);
  pipes_.Close(client);
  EXPECT_EQ(Read(server, 100).data.size(), 3u) << "data written before the close is still read";
  EXPECT_EQ(Read(server, 100).error, static_cast<uint32_t>(ERROR_BROKEN_PIPE));
  pipes_.Write(server, {1}, Next());
  EXPECT_EQ(Take().error, static_cast<uint32_t>(ERROR_NO_DATA));
  pipes_.Connect(server, Next());
  EXPECT_EQ(Take().error, static_cast<uint32_t>(ERROR_NO_DATA));

  Object *server2 = Server();
  Object *client2 = Client();
  pipes_.Read(client2, 100, Next());
  pipes_.Close(server2);
  EXPECT_EQ(Take().error, static_cast<uint32_t>(ERROR_BROKEN_PIPE));
}

TEST_F(NamedPipesTest, ConnectAndDisconnectResults) {
  Object *server = Server(kDuplexMessage | PIPE_NOWAIT);
  pipes_.Connect(server, Next());
  EXPECT_EQ(Take().error, static_cast<uint32_t>(ERROR_PIPE_LISTENING));
  EXPECT_EQ(pipes_.Disconnect(server), static_cast<uint32_t>(ERROR_PIPE_LISTENING));
  Object *client = Client();
  pipes_.Connect(server, Next());
  EXPECT_EQ(Take().error, static_cast<uint32_t>(ERROR_PIPE_CONNECTED));
  EXPECT_EQ(pipes_.SetMode(server, 0, PIPE_NOWAIT), 0u);
  pipes_.Read(client, 10, Next());
  Write(client, 1);
  EXPECT_EQ(pipes_.Disconnect(server), 0u);
  EXPECT_EQ(Take().error, static_cast<uint32_t>(ERROR_PIPE_NOT_CONNECTED)) << "the client's pending read";
  EXPECT_EQ(Read(server, 10).error, static_cast<uint32_t>(ERROR_PIPE_NOT_CONNECTED)) << "queued data is discarded";
  pipes_.Write(client, {1}, Next());
  EXPECT_EQ(Take().error, static_cast<uint32_t>(ERROR_PIPE_NOT_CONNECTED));
  Client(ERROR_PIPE_BUSY);
  pipes_.Connect(server, Next());
  EXPECT_TRUE(Done().empty()) << "a blocking connect waits for the next client";
  Client();
  EXPECT_EQ(Take().error, 0u);
}

TEST_F(NamedPipesTest, WaitForAnInstanceIsReleasedByALaterInstanceOrCancelled) {
  pipes_.WaitNamed(kName, Next());
  EXPECT_EQ(Take().error, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  uint32_t milliseconds = 0;
  EXPECT_EQ(pipes_.DefaultTimeout(kName, milliseconds), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  Server(kDuplexMessage, 255);
  EXPECT_EQ(pipes_.DefaultTimeout(u"\\\\.\\pipe\\STEST", milliseconds), 0u);
  EXPECT_EQ(milliseconds, 50u) << "a default of 0 is 50 ms";
  Client();
  PipeWaiter waiter = Next();
  pipes_.WaitNamed(kName, waiter);
  PipeWaiter cancelled = Next();
  pipes_.WaitNamed(kName, cancelled);
  EXPECT_TRUE(Done().empty());
  pipes_.Cancel(cancelled.fd, cancelled.sequence, ERROR_SEM_TIMEOUT);
  EXPECT_EQ(Take().error, static_cast<uint32_t>(ERROR_SEM_TIMEOUT));
  Server(kDuplexMessage, 255);
  PipeCompletion released = Take();
  EXPECT_EQ(released.error, 0u);
  EXPECT_EQ(released.to.sequence, waiter.sequence);
}

TEST_F(NamedPipesTest, ClosedChannelsAreForgottenAndSecurityNeedsWriteDac) {
  Object *server = Server();
  Object *client = Client();
  pipes_.Read(server, 10, {9, 0, 1});
  pipes_.DropChannel(9);
  Write(client, 4);
  EXPECT_TRUE(Done().empty());
  EXPECT_EQ(pipes_.SetSecurity(client, {1, 2}), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(pipes_.SetSecurity(server, {1, 2, 3}), 0u);
  std::vector<uint8_t> acl;
  EXPECT_EQ(pipes_.GetSecurity(client, acl), 0u);
  EXPECT_EQ(acl, (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace machine
