// One client connection on a pipe pair of the test's own: its release ends
// a read the client never answers before the object goes, and its tokens
// come from a counter.
#include <gtest/gtest.h>

#include <windows.h>

#include <machine/MachineTest.h>

#include <atomic>
#include <set>
#include <thread>

#include "ClientConnection.h"

namespace BrokerTesting {
namespace {

// Each Connect creates a fresh server instance under these names, which PIPE_UNLIMITED_INSTANCES
// allows, so the twenty connections of one test can each have their own instance.
constexpr WCHAR kRequestName[] = u"\\\\.\\pipe\\ClientConnectionTestS";
constexpr WCHAR kNotificationName[] = u"\\\\.\\pipe\\ClientConnectionTestN";

class ClientConnectionTest : public machine::MachineTest {
 protected:
  // The server ends go to the connection under test. The client ends stay with the test, which
  // closes them through CloseClient.
  struct Pipes {
    HANDLE serverRequest, serverNotification, clientRequest, clientNotification;
  };

  static HANDLE ServerEnd(const WCHAR *name) {
    return CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                            PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
  }
  static HANDLE ClientEnd(const WCHAR *name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  // The server ends are created first because OPEN_EXISTING fails while no instance of the name
  // exists. The client fields start as INVALID_HANDLE_VALUE, so a failed open shows in the two
  // expectations; the server ends are not checked here.
  static Pipes Connect() {
    Pipes pipes{ServerEnd(kRequestName), ServerEnd(kNotificationName), INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
    pipes.clientRequest = ClientEnd(kRequestName);
    pipes.clientNotification = ClientEnd(kNotificationName);
    EXPECT_NE(pipes.clientRequest, INVALID_HANDLE_VALUE);
    EXPECT_NE(pipes.clientNotification, INVALID_HANDLE_VALUE);
    return pipes;
  }
  // Passes an empty LConnectedDevice pointer, so the connection is built on the two server ends
  // alone.
  static VN::RCPtr<LClientConnection> Serve(const Pipes &pipes) {
    return LClientConnection::Create(VN::RCPtr<LConnectedDevice>(), pipes.serverRequest, pipes.serverNotification);
  }
  static void CloseClient(const Pipes &pipes) {
    CloseHandle(pipes.clientRequest);
    CloseHandle(pipes.clientNotification);
  }
};

TEST_F(ClientConnectionTest, ReleasingAConnectionEndsTheReadOfAClientThatSendsNothing) {
  Pipes pipes = Connect();
  VN::RCPtr<LClientConnection> connection = Serve(pipes);
  ASSERT_FALSE(connection->HasEnded());
  std::atomic<bool> released{false};
  // The release runs on its own thread and WaitUntil bounds the wait, so a release stuck behind
  // the client's unanswered read fails the expectation rather than passing unseen.
  std::thread releaser([&] {
    connection.Reset();
    released = true;
  });
  EXPECT_TRUE(machine::WaitUntil([&] { return released.load(); }));
  releaser.join();
  // The client sees its connection ended.
  char byte = 0;
  DWORD read = 0;
  // With the server end gone the pipe is broken and the read fails at once. While a server end was
  // still open, this blocking read would wait for a message instead.
  EXPECT_FALSE(ReadFile(pipes.clientRequest, &byte, 1, &read, nullptr));
  CloseClient(pipes);
}

// A std::set catches a repeat because insert returns false in .second for a token already seen.
// The loop index goes into the failure message.
TEST_F(ClientConnectionTest, TokensAreNeverZeroAndNeverReused) {
  std::set<int64_t> tokens;
  for (int i = 0; i < 20; ++i) {
    Pipes pipes = Connect();
    VN::RCPtr<LClientConnection> connection = Serve(pipes);
    const int64_t token = connection->GetToken();
    EXPECT_NE(token, 0);
    EXPECT_TRUE(tokens.insert(token).second) << "connection " << i;
    // The client ends are closed before the connection is released, so the next Connect starts
    // from a clean pair.
    CloseClient(pipes);
    connection.Reset();
  }
}

}  // namespace
}  // namespace BrokerTesting
