// The daemon's pipe bookkeeping on its own: instance rules, connect and
// disconnect states, the ends' modes the rings mirror, and which waiter is
// answered when. The data path is tested through the rings (PipeRingTest).
#include <gtest/gtest.h>

#include <fileapi.h>
#include <namedpipeapi.h>
#include <winerror.h>

#include <deque>
#include <memory>

#include <securitybaseapi.h>

#include "NamedPipes.h"

namespace machine {
namespace {

// The name differs in case from "\\.\PIPE\STEST" used below, which must still reach the same pipe.
constexpr char16_t kName[] = u"\\\\.\\pipe\\Stest";
constexpr uint32_t kDuplexMessage = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE;
const UserToken &kUser = TokenOf(MachineUser::Interactive);

// The fixture owns the objects that stand for handle ends and collects the answers NamedPipes
// queues, keeping them oldest first across calls.
class NamedPipesTest : public ::testing::Test {
 protected:
  // Each object lives in its own unique_ptr, so the pointer given to NamedPipes stays valid as the
  // vector grows, until the fixture ends.
  Object *NewObject() {
    objects_.push_back(std::make_unique<Object>());
    return objects_.back().get();
  }
  // Creates a server end with WRITE_DAC and 4096-byte buffers and checks the returned error; the
  // object is returned even when creation fails.
  Object *Server(uint32_t pipeMode = kDuplexMessage, uint32_t maxInstances = 255, uint32_t expected = 0,
                 const std::u16string &name = kName) {
    Object *object = NewObject();
    EXPECT_EQ(pipes_.CreateInstance(name, {PIPE_ACCESS_DUPLEX | WRITE_DAC, pipeMode, maxInstances, 4096, 4096}, {},
                                    kUser, object),
              expected);
    return object;
  }
  Object *Client(uint32_t expected = 0, const std::u16string &name = kName) {
    Object *object = NewObject();
    EXPECT_EQ(pipes_.OpenClient(name, GENERIC_READ | GENERIC_WRITE, 0, false, kUser, object), expected);
    return object;
  }
  // Each waiter uses channel 7 and a new sequence number starting at 1, so an answer can be
  // matched to its request by sequence.
  PipeWaiter Next() { return {7, 0, ++sequence_}; }
  // The answers given so far, oldest first.
  std::deque<PipeCompletion> &Done() {
    // TakeCompletions hands over what NamedPipes queued since the last call; appending to done_
    // keeps answers not yet taken.
    for (PipeCompletion &c : pipes_.TakeCompletions()) done_.push_back(std::move(c));
    return done_;
  }
  // Pops the oldest answer; with none it records a failure and returns a value-initialized
  // completion so the test can go on.
  PipeCompletion Take() {
    EXPECT_FALSE(Done().empty());
    if (done_.empty()) return {};
    PipeCompletion c = std::move(done_.front());
    done_.pop_front();
    return c;
  }
  FlightRecorder recorder_{0};
  // Declared after recorder_ because it is built from it and members are initialized in
  // declaration order.
  NamedPipes pipes_{recorder_};
  std::vector<std::unique_ptr<Object>> objects_;
  std::deque<PipeCompletion> done_;
  uint32_t sequence_ = 0;
};

// Trace: no pipe yet, so the open fails; a name with nothing after the prefix, a byte pipe asking
// for message reads and zero instances are refused; with a limit of 2 the first client takes
// instance one, the next finds none free.
TEST_F(NamedPipesTest, OpeningAndCreatingFollowTheInstanceRules) {
  Client(ERROR_FILE_NOT_FOUND);
  Server(kDuplexMessage, 2, ERROR_INVALID_NAME, u"\\\\.\\pipe\\");
  Server(PIPE_TYPE_BYTE | PIPE_READMODE_MESSAGE, 2, ERROR_INVALID_PARAMETER);
  Server(kDuplexMessage, 0, ERROR_INVALID_PARAMETER);
  Server(kDuplexMessage, 2);
  Client(0, u"\\\\.\\PIPE\\STEST");
  Client(ERROR_PIPE_BUSY);
  // A second instance is allowed, a third exceeds the limit of 2, and the client takes the new
  // instance.
  Server(kDuplexMessage, 2);
  Server(kDuplexMessage, 2, ERROR_PIPE_BUSY);
  Client();
  // FILE_FLAG_FIRST_PIPE_INSTANCE on a name that already exists is refused with
  // ERROR_ACCESS_DENIED.
  Object *firstOnly = NewObject();
  EXPECT_EQ(pipes_.CreateInstance(kName, {PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE, 0, 2, 0, 0}, {}, kUser,
                                  firstOnly),
            static_cast<uint32_t>(ERROR_ACCESS_DENIED));
}

// 255 instances fill the limit, the 256th is refused as busy, and all of them count as one pipe.
TEST_F(NamedPipesTest, TwoHundredFiftyFiveInstancesThenBusy) {
  for (int i = 0; i < 255; ++i) Server();
  Server(kDuplexMessage, 255, ERROR_PIPE_BUSY);
  EXPECT_EQ(pipes_.pipeCount(), 1u);
}

TEST_F(NamedPipesTest, ConnectAndDisconnectResults) {
  // PIPE_NOWAIT makes Connect answer at once instead of waiting for a client.
  Object *server = Server(kDuplexMessage | PIPE_NOWAIT);
  pipes_.Connect(server, Next(), false);
  EXPECT_EQ(Take().error, static_cast<uint32_t>(ERROR_PIPE_LISTENING));
  // Disconnecting an end that has no client yet answers ERROR_PIPE_LISTENING.
  EXPECT_EQ(pipes_.Disconnect(server), static_cast<uint32_t>(ERROR_PIPE_LISTENING));
  Object *client = Client();
  pipes_.Connect(server, Next(), false);
  EXPECT_EQ(Take().error, static_cast<uint32_t>(ERROR_PIPE_CONNECTED));
  // Mode 0 under the PIPE_NOWAIT mask clears only that bit, so the later Connect blocks.
  EXPECT_EQ(pipes_.SetMode(server, 0, PIPE_NOWAIT), 0u);
  EXPECT_EQ(pipes_.Disconnect(server), 0u);
  bool isServer = true;
  EXPECT_EQ(pipes_.InstanceOf(client, &isServer), nullptr) << "the client end is cut off";
  EXPECT_EQ(pipes_.Disconnect(server), static_cast<uint32_t>(ERROR_PIPE_NOT_CONNECTED));
  // After the disconnect the instance refuses clients until the server connects again.
  Client(ERROR_PIPE_BUSY);
  pipes_.Connect(server, Next(), false);
  EXPECT_TRUE(Done().empty()) << "a blocking connect waits for the next client";
  Object *next = Client();
  EXPECT_EQ(Take().error, 0u);
  // A client that opens and closes before the server's Connect leaves ERROR_NO_DATA as the answer.
  pipes_.Close(next);
  pipes_.Connect(server, Next(), false);
  EXPECT_EQ(Take().error, static_cast<uint32_t>(ERROR_NO_DATA)) << "the client already closed";
  Object *other = Server();
  // The pending connect's sequence is kept to check that closing the server end answers that same
  // request.
  PipeWaiter pending = Next();
  pipes_.Connect(other, pending, false);
  pipes_.Close(other);
  PipeCompletion aborted = Take();
  EXPECT_EQ(aborted.to.sequence, pending.sequence);
  EXPECT_EQ(aborted.error, static_cast<uint32_t>(ERROR_OPERATION_ABORTED)) << "the server end closed under its connect";
}

// The rings copy these views: quotas, rights and read modes of both ends.
TEST_F(NamedPipesTest, EndViewsFollowTheModesAndTheMessageReadModeNeedsAMessagePipe) {
  Object *server = NewObject();
  // The last two values are the out and in buffer sizes: the view below shows quotaToServer 100
  // from the in size and quotaToClient 4096 from the 0.
  ASSERT_EQ(pipes_.CreateInstance(kName, {PIPE_ACCESS_INBOUND, PIPE_TYPE_MESSAGE, 1, 0, 100}, {}, kUser, server), 0u);
  Object *client = NewObject();
  // An inbound pipe lets the client end only write, so asking to read is denied.
  EXPECT_EQ(pipes_.OpenClient(kName, GENERIC_READ, 0, false, kUser, client), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  ASSERT_EQ(pipes_.OpenClient(kName, GENERIC_WRITE, 0, false, kUser, client), 0u);
  // The second argument is the new mode and the third the mask of bits to change; the client
  // switches to message reads and nonblocking.
  EXPECT_EQ(pipes_.SetMode(client, PIPE_READMODE_MESSAGE | PIPE_NOWAIT, PIPE_READMODE_MESSAGE | PIPE_NOWAIT), 0u);
  // A mode bit the call does not know is refused even when the mask names only PIPE_NOWAIT.
  EXPECT_EQ(pipes_.SetMode(client, 0x100, PIPE_NOWAIT), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
  std::vector<PipeInstanceView> views;
  pipes_.ForEachInstance([&](const PipeInstanceView &view) { views.push_back(view); });
  ASSERT_EQ(views.size(), 1u);
  const PipeInstanceView &view = views[0];
  EXPECT_EQ(view.quotaToServer, 100u);
  EXPECT_EQ(view.quotaToClient, 4096u) << "a buffer size of 0 is one page";
  EXPECT_TRUE(view.messageType);
  EXPECT_TRUE(view.server.canRead && !view.server.canWrite && !view.server.messageRead && !view.server.nowait);
  EXPECT_TRUE(!view.clientEnd.canRead && view.clientEnd.canWrite);
  EXPECT_TRUE(view.clientEnd.messageRead && view.clientEnd.nowait);
  EXPECT_NE(view.client, nullptr);

  // A byte-type pipe is expected to refuse message read mode on its ends.
  Object *bytes = Server(PIPE_TYPE_BYTE, 255, 0, u"\\\\.\\pipe\\bytes");
  EXPECT_EQ(pipes_.SetMode(bytes, PIPE_READMODE_MESSAGE, PIPE_READMODE_MESSAGE),
            static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
}

TEST_F(NamedPipesTest, WaitForAnInstanceIsReleasedByALaterInstanceOrCancelled) {
  // A wait on a name with no instance is answered at once with ERROR_FILE_NOT_FOUND.
  pipes_.WaitNamed(kName, Next());
  EXPECT_EQ(Take().error, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  uint32_t milliseconds = 0;
  EXPECT_EQ(pipes_.DefaultTimeout(kName, milliseconds), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  Server(kDuplexMessage, 255);
  EXPECT_EQ(pipes_.DefaultTimeout(u"\\\\.\\pipe\\STEST", milliseconds), 0u);
  EXPECT_EQ(milliseconds, 50u) << "a default of 0 is 50 ms";
  // The client takes the only instance, so both waits below stay pending.
  Client();
  PipeWaiter waiter = Next();
  pipes_.WaitNamed(kName, waiter);
  PipeWaiter cancelled = Next();
  pipes_.WaitNamed(kName, cancelled);
  EXPECT_TRUE(Done().empty());
  // Cancel answers one waiter, picked by channel and sequence, with the given error and leaves the
  // other pending.
  pipes_.Cancel(cancelled.fd, cancelled.sequence, ERROR_SEM_TIMEOUT);
  EXPECT_EQ(Take().error, static_cast<uint32_t>(ERROR_SEM_TIMEOUT));
  // A new instance releases the remaining waiter with success.
  Server(kDuplexMessage, 255);
  PipeCompletion released = Take();
  EXPECT_EQ(released.error, 0u);
  EXPECT_EQ(released.to.sequence, waiter.sequence);
}

TEST_F(NamedPipesTest, ClosedChannelsAreForgottenAndSecurityNeedsWriteDac) {
  Object *server = Server();
  Object *client = Client();
  // Both the wait and the connect come from channel 9; DropChannel discards what that channel has
  // pending, so nothing answers them later.
  pipes_.WaitNamed(kName, {9, 0, 1});
  pipes_.DropChannel(9);
  Object *second = Server();
  pipes_.Connect(second, {9, 0, 2}, false);
  pipes_.DropChannel(9);
  Client();
  EXPECT_TRUE(Done().empty()) << "neither the wait nor the connect is answered";
  // The client end was opened without WRITE_DAC and is denied; the server end was created with it
  // and may set the descriptor.
  EXPECT_EQ(pipes_.SetSecurity(client, {1, 2}), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(pipes_.SetSecurity(server, {1, 2, 3}), 0u);
  std::vector<uint8_t> acl;
  // GetSecurity through the client end must return the bytes the server set.
  EXPECT_EQ(pipes_.GetSecurity(client, acl), 0u);
  EXPECT_EQ(acl, (std::vector<uint8_t>{1, 2, 3}));
}

// Each client's open is checked against the pipe's DACL with the caller's
// token: the default one (the creator, the system and administrators in
// full, read for everyone and anonymous logons) and one of entries alone.
TEST_F(NamedPipesTest, ClientOpensAreCheckedAgainstThePipesDacl) {
  const auto everyoneWrite = BuildAcl({{ACCESS_ALLOWED_ACE_TYPE, 0, GENERIC_READ | GENERIC_WRITE, MakeSid(1, {0})}});
  const auto authenticated = BuildAcl({{ACCESS_ALLOWED_ACE_TYPE, 0, FILE_GENERIC_READ | FILE_GENERIC_WRITE,
                                        MakeSid(5, {SECURITY_AUTHENTICATED_USER_RID})}});
  // The write rights alone: a denial of FILE_GENERIC_WRITE would deny the
  // SYNCHRONIZE that every open asks for.
  const auto denyUserWrite = BuildAcl({{ACCESS_DENIED_ACE_TYPE, 0, FILE_GENERIC_WRITE & ~FILE_GENERIC_READ,
                                        TokenOf(MachineUser::Interactive).sid},
                {ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, MakeSid(1, {0})}});
  struct Case {
    const char *what;
    MachineUser creator;
    std::vector<uint8_t> acl;
    MachineUser caller;
    uint32_t access;
    uint32_t expected;
  };
  // An empty ACL gives the default DACL described above; the other cases use the ACLs built here,
  // checked in order of entries.
  const Case cases[] = {
      {"creator", MachineUser::Interactive, {}, MachineUser::Interactive, GENERIC_READ | GENERIC_WRITE, 0},
      {"administrator", MachineUser::Interactive, {}, MachineUser::Administrator, GENERIC_ALL, 0},
      {"system", MachineUser::Administrator, {}, MachineUser::System, GENERIC_READ | GENERIC_WRITE, 0},
      {"another user reads", MachineUser::Administrator, {}, MachineUser::Interactive, GENERIC_READ, 0},
      {"another user writes", MachineUser::Administrator, {}, MachineUser::Interactive, GENERIC_WRITE,
       ERROR_ACCESS_DENIED},
      {"anonymous reads", MachineUser::Interactive, {}, MachineUser::Anonymous, GENERIC_READ, 0},
      {"anonymous writes", MachineUser::Interactive, {}, MachineUser::Anonymous, GENERIC_WRITE, ERROR_ACCESS_DENIED},
      {"generic entry", MachineUser::System, everyoneWrite, MachineUser::Interactive, GENERIC_WRITE | WRITE_DAC,
       ERROR_ACCESS_DENIED},
      {"generic entry maps", MachineUser::System, everyoneWrite, MachineUser::Interactive,
       GENERIC_READ | GENERIC_WRITE, 0},
      {"anonymous is no authenticated user", MachineUser::System, authenticated, MachineUser::Anonymous,
       GENERIC_READ, ERROR_ACCESS_DENIED},
      {"authenticated user", MachineUser::System, authenticated, MachineUser::Interactive,
       GENERIC_READ | GENERIC_WRITE, 0},
      {"a denial first", MachineUser::System, denyUserWrite, MachineUser::Interactive, GENERIC_READ | GENERIC_WRITE,
       ERROR_ACCESS_DENIED},
      {"a denial of what is not asked", MachineUser::System, denyUserWrite, MachineUser::Interactive, GENERIC_READ, 0},
  };
  // Each case gets its own NamedPipes and a one-instance pipe, so no case sees another's
  // instances.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    NamedPipes pipes(recorder_);
    Object server, client;
    ASSERT_EQ(pipes.CreateInstance(kName, {PIPE_ACCESS_DUPLEX, kDuplexMessage, 1, 0, 0}, c.acl, TokenOf(c.creator),
                                   &server),
              0u);
    EXPECT_EQ(pipes.OpenClient(kName, c.access, 0, false, TokenOf(c.caller), &client), c.expected);
  }
}

}  // namespace
}  // namespace machine
