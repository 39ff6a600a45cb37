// Named pipes between processes of one machine: servers in this test process,
// clients in this process or in PipeProbe programs.
#include "PipeCalls.h"
#include "ProgramFixture.h"

#include <aclapi.h>
#include <win32/machine.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char16_t *kPipeProbe = u"C:\\Tools\\PipeProbe.exe";
// Every Server and Client call in this fixture uses this name. The probe command lines at 74 and
// 232 spell it out again, so a change here must be made there too.
constexpr const char16_t *kName = u"\\\\.\\pipe\\Stest";

class NamedPipeTest : public ProgramFixture {
 protected:
  // InstallProgram runs only when the base SetUp reported no fatal failure. Otherwise it would run
  // against a fixture that did not come up.
  void SetUp() override {
    ProgramFixture::SetUp();
    if (!HasFatalFailure()) InstallProgram("PipeProbe", kPipeProbe);
  }

  // WRITE_DAC on the server end is what lets the DACL test set security through this handle. The
  // 4096-byte buffers are the sizes the long-message and zero-byte-write tests count against. On
  // failure it returns INVALID_HANDLE_VALUE.
  static HANDLE Server(DWORD pipeMode = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, DWORD instances = 255) {
    return CreateNamedPipeW(kName, PIPE_ACCESS_DUPLEX | WRITE_DAC, pipeMode, instances, 4096, 4096, 0, nullptr);
  }
  // Opens synchronously with no sharing. On failure the cause is left in GetLastError, which tests
  // read at once, for example ERROR_PIPE_BUSY when no instance is listening.
  static HANDLE Client() {
    return CreateFileW(kName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  // Builds the quoted program path, then a space, then the arguments, so a path with spaces stays
  // one token.
  PROCESS_INFORMATION StartPipeProbe(const std::u16string &arguments) {
    return Start(u"\"" + std::u16string(kPipeProbe) + u"\" " + arguments);
  }
  // Polls a non-blocking instance (as the broker does) until a client came.
  static bool AwaitClient(HANDLE pipe) {
    // The last answer from ConnectNamedPipe is kept outside the predicate and decides the result.
    // If the poll ends while the instance still listens, the value stays ERROR_PIPE_LISTENING and
    // the function returns false.
    DWORD error = ERROR_PIPE_LISTENING;
    machine::WaitUntil([&] {
      // A successful connect and an ERROR_PIPE_CONNECTED answer (the client came first) are folded
      // into one value. Any code other than listening ends the poll.
      error = ConnectNamedPipe(pipe, nullptr) ? ERROR_PIPE_CONNECTED : GetLastError();
      return error != ERROR_PIPE_LISTENING;
    });
    return error == ERROR_PIPE_CONNECTED;
  }
  // Switches a PIPE_NOWAIT instance to waiting mode and keeps message read mode, so later reads
  // wait for data. A failing ASSERT_TRUE here returns only from this helper, not from the test.
  static void Blocking(HANDLE pipe) {
    DWORD mode = PIPE_READMODE_MESSAGE | PIPE_WAIT;
    ASSERT_TRUE(SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr));
  }
};

// A failed write becomes a test failure that shows its error code. The byte count is returned so
// callers can compare it with what they sent.
DWORD Write(HANDLE pipe, const std::vector<char> &data) {
  PipeCallResult result = WriteCall(pipe, data);
  EXPECT_TRUE(result.ok) << result.error;
  return result.bytes;
}

TEST_F(NamedPipeTest, TwentyClientProcessesExchangeWholeMessages) {
  constexpr int kClients = 20;
  std::vector<std::thread> servers;
  std::vector<PROCESS_INFORMATION> clients;
  // All twenty instances exist before any probe starts, so each probe finds one listening. Each
  // thread then waits for its own client and echoes messages back.
  for (int i = 0; i < kClients; ++i) {
    HANDLE pipe = Server(PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_NOWAIT);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    servers.emplace_back([pipe] {
      ASSERT_TRUE(AwaitClient(pipe));
      Blocking(pipe);
      std::vector<char> message(4096);
      // Writes back exactly the bytes read, so each message returns whole. The loop ends on the
      // first result that is not ok: ERROR_BROKEN_PIPE when the client goes, or ERROR_MORE_DATA
      // for a message over 4096 bytes.
      for (PipeCallResult r; (r = Read(pipe, message.data(), 4096)).ok;)
        EXPECT_EQ(Write(pipe, {message.begin(), message.begin() + r.bytes}), r.bytes);
      CloseHandle(pipe);
    });
  }
  for (int i = 0; i < kClients; ++i) clients.push_back(StartPipeProbe(u"exchange \\\\.\\pipe\\Stest 50"));
  // Probes are waited for before the threads are joined. A thread ends only after its client
  // closes and its read fails.
  for (PROCESS_INFORMATION &client : clients) EXPECT_EQ(Finish(client), 0u);
  for (std::thread &server : servers) server.join();
}

TEST_F(NamedPipeTest, LongMessageIsReadInPartsAndBrokenPipeFollowsTheClose) {
  HANDLE server = Server();
  HANDLE client = Client();
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Write(client, std::vector<char>(5000, 'x')), 5000u) << "a blocking write into an empty pipe";
  std::vector<char> buffer(4096);
  // The 5000-byte message does not fit the 4096-byte buffer. The first read returns 4096 bytes
  // with ERROR_MORE_DATA, and the next read returns the other 5000 − 4096 = 904 bytes and
  // succeeds.
  PipeCallResult first = Read(server, buffer.data(), 4096);
  EXPECT_FALSE(first.ok);
  EXPECT_EQ(first.error, static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(first.bytes, 4096u);
  PipeCallResult rest = Read(server, buffer.data(), 4096);
  EXPECT_TRUE(rest.ok);
  EXPECT_EQ(rest.bytes, 904u);
  EXPECT_EQ(Write(client, {'e', 'n', 'd'}), 3u);
  // The client closes with "end" still queued. The server reads those 3 bytes first and only then
  // sees ERROR_BROKEN_PIPE.
  CloseHandle(client);
  EXPECT_EQ(Read(server, buffer.data(), 4096).bytes, 3u) << "data sent before the close is still read";
  PipeCallResult broken = Read(server, buffer.data(), 4096);
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(broken.error, static_cast<DWORD>(ERROR_BROKEN_PIPE));
  // An instance whose client has closed, and which has not been disconnected, refuses a new
  // connect with ERROR_NO_DATA.
  EXPECT_FALSE(ConnectNamedPipe(server, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_DATA));
  CloseHandle(server);
}

TEST_F(NamedPipeTest, BusyClientConnectsThroughWaitNamedPipeOnceAnInstanceListens) {
  // Only one instance exists, so once `busy` holds it a second Client fails with ERROR_PIPE_BUSY.
  HANDLE first = Server(PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_NOWAIT);
  HANDLE busy = Client();
  ASSERT_NE(busy, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Client(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
  // Clears the last error so a value left by an earlier call cannot satisfy the next check.
  SetLastError(0);
  EXPECT_FALSE(WaitNamedPipeW(kName, 100));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SEM_TIMEOUT));
  SetLastError(0);
  EXPECT_FALSE(WaitNamedPipeW(kName, NMPWAIT_USE_DEFAULT_WAIT)) << "the server's default of 0 is 50 ms";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SEM_TIMEOUT));

  // Returns nullptr when the wait fails and INVALID_HANDLE_VALUE when the open fails, so the
  // checks at 121 and 122 can tell the two apart.
  auto waiter = std::async(std::launch::async, [] { return WaitNamedPipeW(kName, 20000) ? Client() : nullptr; });
  // After 100 ms the waiter must still be blocked, because no instance listens yet.
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  HANDLE second = Server(PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_NOWAIT);
  ASSERT_EQ(waiter.wait_for(machine::kWaitBound), std::future_status::ready);
  HANDLE late = waiter.get();
  EXPECT_NE(late, INVALID_HANDLE_VALUE);
  EXPECT_NE(late, nullptr);
  // The waiter's client already took the new instance, so connecting it answers
  // ERROR_PIPE_CONNECTED.
  EXPECT_FALSE(ConnectNamedPipe(second, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_CONNECTED));

  // A disconnected instance listens again only after its next connect.
  EXPECT_TRUE(DisconnectNamedPipe(first));
  char byte;
  // After the server disconnects, both reads and writes on the old client end fail with
  // ERROR_PIPE_NOT_CONNECTED.
  EXPECT_FALSE(Read(busy, &byte, 1).ok);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED));
  DWORD written = 1;
  EXPECT_FALSE(WriteFile(busy, "x", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED));
  // Still busy: `first` was disconnected but does not listen again, and `second` holds the
  // waiter's client.
  EXPECT_EQ(Client(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
  // On this non-blocking instance, connect answers ERROR_PIPE_LISTENING at once. That call is what
  // makes it listen again, so the Client at 138 then succeeds.
  EXPECT_FALSE(ConnectNamedPipe(first, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_LISTENING));
  HANDLE again = Client();
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  for (HANDLE handle : {first, busy, second, late, again}) CloseHandle(handle);
  // Once every instance handle is closed the name is gone, so an open fails with
  // ERROR_FILE_NOT_FOUND rather than ERROR_PIPE_BUSY.
  EXPECT_EQ(Client(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// After the server disconnects, the client's calls answer
// ERROR_PIPE_NOT_CONNECTED whatever the connection carried before.
TEST_F(NamedPipeTest, ClientCutOffByTheServerIsNotConnectedWhateverItCarried) {
  enum class Traffic { None, ToServer, ToClient };
  enum class Call { Read, Write };
  for (Traffic traffic : {Traffic::None, Traffic::ToServer, Traffic::ToClient}) {
    for (Call call : {Call::Read, Call::Write}) {
      // Each pass gets a row number shown with its failures: traffic × 2 + call. For example,
      // ToClient (2) with Write (1) gives 5, so the rows run 0 to 5.
      const int row = static_cast<int>(traffic) * 2 + static_cast<int>(call);
      HANDLE server = Server();
      HANDLE client = Client();
      ASSERT_NE(client, INVALID_HANDLE_VALUE) << row;
      // The client is opened before the connect, so this blocking connect returns at once with
      // ERROR_PIPE_CONNECTED instead of waiting.
      EXPECT_FALSE(ConnectNamedPipe(server, nullptr)) << row;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_CONNECTED)) << row;
      char byte = 0;
      if (traffic != Traffic::None) {
        HANDLE from = traffic == Traffic::ToServer ? client : server;
        HANDLE to = traffic == Traffic::ToServer ? server : client;
        EXPECT_EQ(Write(from, {'m'}), 1u) << row;
        // The byte is read at the other end, so nothing is queued when the server disconnects.
        EXPECT_TRUE(Read(to, &byte, 1).ok) << row;
      }
      ASSERT_TRUE(DisconnectNamedPipe(server)) << row;
      // WriteCall is called directly because failure is expected here, and Write would record it
      // as a test failure.
      PipeCallResult result = call == Call::Read ? Read(client, &byte, 1) : WriteCall(client, {'x'});
      EXPECT_FALSE(result.ok) << row;
      EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED)) << row;
      CloseHandle(client);
      CloseHandle(server);
    }
  }
}

// The daemon never waits for a pipe's ring lock, which programs hold (a
// thread stopped inside ReadFile, a hostile program): while this process
// holds one, another program runs, another pipe is made and connected, and
// this very pipe is disconnected; the cut reaches its client once it locks.
TEST_F(NamedPipeTest, RingLockHeldByAProgramHoldsUpNoOneElse) {
  HANDLE server = Server();
  HANDLE client = Client();
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Write(server, {'m'}), 1u);
  // TRUE takes the lock on the client end and FALSE at 200 lets it go. The release comes before
  // the asserts on `answered`, so a failure cannot leave the lock held.
  ASSERT_TRUE(TavraPipeHoldRingLock(client, TRUE));
  // The checks run on another thread so that this thread, which holds the lock, can bound the wait
  // with kWaitBound.
  auto others = std::async(std::launch::async, [this, server] {
    // The event is inheritable so the probe can be given its handle value through HandleText.
    // `ran` holds only if the probe exits with 0 and the event is already signalled.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE event = CreateEventW(&inherited, TRUE, FALSE, nullptr);
    PROCESS_INFORMATION probe = StartProbe(u"set-event " + HandleText(event));
    bool ran = Finish(probe) == 0 && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
    // A second pipe under another name, with one byte-mode instance and 64-byte buffers, is
    // created and written while the lock is held.
    HANDLE otherServer = CreateNamedPipeW(u"\\\\.\\pipe\\Sother", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 64, 64, 0,
                                          nullptr);
    HANDLE otherClient =
        CreateFileW(u"\\\\.\\pipe\\Sother", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    bool connected = otherClient != INVALID_HANDLE_VALUE && Write(otherClient, {'o'}) == 1;
    // Disconnects the server end of the locked pipe itself, from outside the locking thread.
    bool cut = DisconnectNamedPipe(server);
    for (HANDLE handle : {event, otherServer, otherClient}) CloseHandle(handle);
    return ran && connected && cut;
  });
  bool answered = others.wait_for(machine::kWaitBound) == std::future_status::ready;
  ASSERT_TRUE(TavraPipeHoldRingLock(client, FALSE));
  ASSERT_TRUE(answered) << "the machine waited for the ring lock";
  EXPECT_TRUE(others.get());
  char byte = 0;
  // After the release the client sees the disconnect: the read fails with
  // ERROR_PIPE_NOT_CONNECTED, and the byte written at 183 is not returned.
  PipeCallResult read = Read(client, &byte, 1);
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.error, static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED));
  CloseHandle(client);
  CloseHandle(server);
}

TEST_F(NamedPipeTest, ClientThatStopsReadingSeesNonBlockingWritesOfZeroBytes) {
  HANDLE server = Server(PIPE_TYPE_MESSAGE | PIPE_NOWAIT);
  HANDLE client = Client();
  DWORD total = 0;
  // Eight non-blocking 1024-byte writes fill the 4096-byte buffer after four. The other four
  // report success with 0 bytes, so the total is 4096.
  for (int i = 0; i < 8; ++i) total += Write(server, std::vector<char>(1024, 'n'));
  EXPECT_EQ(total, 4096u);
  std::vector<char> buffer(4096);
  // In byte read mode one 2048-byte read spans the first two messages.
  EXPECT_EQ(Read(client, buffer.data(), 2048).bytes, 2048u) << "a client starts in byte read mode";
  DWORD mode = PIPE_READMODE_MESSAGE;
  ASSERT_TRUE(SetNamedPipeHandleState(client, &mode, nullptr, nullptr));
  // After the switch to message mode, a 4096-byte read returns only the third message. The fourth
  // stays queued, so the write at 222 fits again.
  EXPECT_EQ(Read(client, buffer.data(), 4096).bytes, 1024u) << "one write is one message";
  EXPECT_EQ(Write(server, std::vector<char>(1024, 'n')), 1024u);
  CloseHandle(client);
  DWORD written = 1;
  // With the client closed, a server write fails with ERROR_NO_DATA.
  EXPECT_FALSE(WriteFile(server, "x", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_DATA));
  CloseHandle(server);
}

TEST_F(NamedPipeTest, KilledClientMakesTheServersBlockedReadFail) {
  HANDLE server = Server(PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_NOWAIT);
  PROCESS_INFORMATION client = StartPipeProbe(u"hold \\\\.\\pipe\\Stest");
  ASSERT_TRUE(AwaitClient(server));
  Blocking(server);
  char ready[8];
  // The probe's first message must be exactly 5 bytes. Its content is not checked.
  ASSERT_EQ(Read(server, ready, sizeof(ready)).bytes, 5u);
  auto read = std::async(std::launch::async, [server] {
    char byte;
    return Read(server, &byte, 1);
  });
  // The read is shown to block for 50 ms while the probe holds its end open.
  EXPECT_EQ(read.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // Killing the probe with exit code 1 breaks the server's blocked read, and Finish then reports
  // that code.
  ASSERT_TRUE(machine().Terminate(client.dwProcessId, 1));
  ASSERT_EQ(read.wait_for(machine::kWaitBound), std::future_status::ready);
  PipeCallResult result = read.get();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_BROKEN_PIPE));
  EXPECT_EQ(Finish(client), 1u);
  CloseHandle(server);
}

TEST_F(NamedPipeTest, DaclSetByTheServerReadsBackFromTheClientEnd) {
  HANDLE server = Server();
  HANDLE client = Client();
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // `dacl` points into `descriptor`, which this call allocates and LocalFree releases at the end.
  ASSERT_EQ(GetSecurityInfo(server, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  // The access mask is taken as given and checked again at 289.
  EXPLICIT_ACCESS_W access{
      0x12019F,
      GRANT_ACCESS,
      NO_INHERITANCE,
      {nullptr, NO_MULTIPLE_TRUSTEE, TRUSTEE_IS_SID, TRUSTEE_IS_WELL_KNOWN_GROUP, static_cast<LPWSTR>(everyone)}};
  PACL merged = nullptr;
  // Merges the one Everyone entry into a new ACL built from the server's current DACL. `merged` is
  // allocated by the call and freed at 292.
  ASSERT_EQ(SetEntriesInAclW(1, &access, dacl, &merged), static_cast<DWORD>(ERROR_SUCCESS));
  // Setting the DACL through the client end fails. Setting it through the server end, created with
  // WRITE_DAC, succeeds.
  EXPECT_EQ(SetSecurityInfo(client, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, merged, nullptr),
            static_cast<DWORD>(ERROR_ACCESS_DENIED))
      << "the client end was opened without WRITE_DAC";
  ASSERT_EQ(SetSecurityInfo(server, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, merged, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));

  PACL readBack = nullptr;
  PSECURITY_DESCRIPTOR readDescriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(client, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &readBack, nullptr,
                            &readDescriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  // The DACL read through the client must match `merged` byte for byte over AclSize.
  ASSERT_EQ(readBack->AclSize, merged->AclSize);
  EXPECT_EQ(std::memcmp(readBack, merged, merged->AclSize), 0);
  int everyoneEntries = 0;
  // Counts the entries for Everyone. Exactly one must remain, allowing access with the given mask.
  for (DWORD i = 0; i < readBack->AceCount; ++i) {
    ACCESS_ALLOWED_ACE *ace = nullptr;
    ASSERT_TRUE(GetAce(readBack, i, reinterpret_cast<LPVOID *>(&ace)));
    if (!EqualSid(&ace->SidStart, everyone)) continue;
    ++everyoneEntries;
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(ace->Mask, 0x12019Fu) << "the grant is merged into everyone's read entry";
  }
  EXPECT_EQ(everyoneEntries, 1);
  for (HLOCAL block : {static_cast<HLOCAL>(merged), descriptor, readDescriptor}) LocalFree(block);
  FreeSid(everyone);
  CloseHandle(client);
  CloseHandle(server);
}

// A descriptor given at creation is the pipe's: absolute or self-relative,
// read back as it was given and checked at every client's open.
TEST_F(NamedPipeTest, ADescriptorAtCreationGuardsThePipe) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID system = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system));
  EXPLICIT_ACCESS_W access{
      FILE_ALL_ACCESS,
      SET_ACCESS,
      NO_INHERITANCE,
      {nullptr, NO_MULTIPLE_TRUSTEE, TRUSTEE_IS_SID, TRUSTEE_IS_WELL_KNOWN_GROUP, static_cast<LPWSTR>(system)}};
  PACL systemOnly = nullptr;
  // With no old ACL given, the result holds only the LocalSystem entry.
  ASSERT_EQ(SetEntriesInAclW(1, &access, nullptr, &systemOnly), static_cast<DWORD>(ERROR_SUCCESS));
  SECURITY_DESCRIPTOR absolute;
  ASSERT_TRUE(InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION));
  // The absolute descriptor refers to `systemOnly`, so that ACL is freed only at 347, after every
  // use.
  ASSERT_TRUE(SetSecurityDescriptorDacl(&absolute, TRUE, systemOnly, FALSE));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &absolute, FALSE};
  HANDLE guarded = CreateNamedPipeW(u"\\\\.\\pipe\\Sguarded", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 2, 512, 512, 0,
                                    &attributes);
  ASSERT_NE(guarded, INVALID_HANDLE_VALUE);
  // This process is not LocalSystem, so its own open is denied.
  EXPECT_EQ(CreateFileW(u"\\\\.\\pipe\\Sguarded", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "only the system may open it";

  // The self-relative descriptor read back makes a pipe of the same DACL.
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR relative = nullptr;
  // `relative` is the self-relative descriptor GetSecurityInfo allocates. It is reused as the
  // descriptor for the Scopy pipe and then released with LocalFree.
  ASSERT_EQ(GetSecurityInfo(guarded, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &relative),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(dacl->AclSize, systemOnly->AclSize);
  EXPECT_EQ(std::memcmp(dacl, systemOnly, systemOnly->AclSize), 0);
  SECURITY_ATTRIBUTES again{sizeof again, relative, FALSE};
  HANDLE copy = CreateNamedPipeW(u"\\\\.\\pipe\\Scopy", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 512, 512, 0, &again);
  ASSERT_NE(copy, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileW(u"\\\\.\\pipe\\Scopy", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  // A descriptor without a DACL leaves the default, which lets the creator in.
  SECURITY_DESCRIPTOR none;
  // The descriptor is initialized but given no DACL. CreateNamedPipeW then applies the default,
  // which admits the creator's open at 343.
  ASSERT_TRUE(InitializeSecurityDescriptor(&none, SECURITY_DESCRIPTOR_REVISION));
  SECURITY_ATTRIBUTES defaulted{sizeof defaulted, &none, FALSE};
  HANDLE open = CreateNamedPipeW(u"\\\\.\\pipe\\Sopen", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 512, 512, 0,
                                 &defaulted);
  HANDLE client = CreateFileW(u"\\\\.\\pipe\\Sopen", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  EXPECT_NE(client, INVALID_HANDLE_VALUE);
  for (HANDLE handle : {client, open, copy, guarded}) CloseHandle(handle);
  for (HLOCAL block : {static_cast<HLOCAL>(systemOnly), static_cast<HLOCAL>(relative)}) LocalFree(block);
  FreeSid(system);
}

TEST_F(NamedPipeTest, CallsRefuseWhatTheyDoNotSupportOrCannotDo) {
  HANDLE server = Server();
  // Each case pairs a label, a captureless lambda converted to a function pointer, and the error
  // code expected from it.
  struct Case {
    const char *call;
    HANDLE (*open)();
    DWORD error;
  } cases[] = {
      {"bad name", [] { return CreateNamedPipeW(u"\\\\.\\pipe\\", PIPE_ACCESS_DUPLEX, 0, 1, 0, 0, 0, nullptr); },
       ERROR_INVALID_NAME},
      {"message read mode on a byte pipe",
       [] {
         // The pipe type is 0, a byte pipe, so asking for message read mode is refused with
         // ERROR_INVALID_PARAMETER.
         return CreateNamedPipeW(u"\\\\.\\pipe\\b", PIPE_ACCESS_DUPLEX, PIPE_READMODE_MESSAGE, 1, 0, 0, 0, nullptr);
       },
       ERROR_INVALID_PARAMETER},
      {"missing pipe",
       [] { return CreateFileW(u"\\\\.\\pipe\\none", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr); },
       ERROR_FILE_NOT_FOUND},
  };
  for (const Case &c : cases) {
    // Reset before each case so an error left by the previous case cannot pass.
    SetLastError(0);
    EXPECT_EQ(c.open(), INVALID_HANDLE_VALUE) << c.call;
    EXPECT_EQ(GetLastError(), c.error) << c.call;
  }
  // An OVERLAPPED on a synchronous end is served at once.
  OVERLAPPED overlapped{};
  char byte;
  DWORD count = 0;
  // No client has connected. ReadFile answers ERROR_PIPE_LISTENING with or without an OVERLAPPED,
  // and so does DisconnectNamedPipe at 382.
  EXPECT_FALSE(ReadFile(server, &byte, 1, &count, &overlapped));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_LISTENING));
  EXPECT_FALSE(ReadFile(server, &byte, 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_LISTENING));
  EXPECT_FALSE(DisconnectNamedPipe(server));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_LISTENING));
  DWORD remoteCount = 1;
  // A collection count given for a server end is refused with ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(SetNamedPipeHandleState(server, nullptr, &remoteCount, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(server);
}

}  // namespace
