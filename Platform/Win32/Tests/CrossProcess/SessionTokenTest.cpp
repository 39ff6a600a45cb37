// Sessions and tokens as Windows answers them, from this test process (the
// interactive user, joined to the machine while no session is at the
// console, so in session 1): the console session and its logon process, the
// terminal server's process list, a process's session and the account name,
// opening a process of the system, tokens, and CreateProcessAsUserW.
#include <wtsapi32.h>

#include <fstream>
#include <optional>
#include <sstream>

#include <machine/Tokens.h>

#include "Crc32.h"
#include "ProgramFixture.h"

namespace {

using SessionTokenTest = ProgramFixture;

constexpr char16_t kCommandLineProbe[] = u"C:\\Tools\\CommandLineProbe.exe";

struct Listed {
  DWORD session;
  std::u16string name;
  std::vector<uint8_t> sid;
};

// The process as WTSEnumerateProcessesW lists it on the local server.
std::optional<Listed> ListedProcess(DWORD processId) {
  PWTS_PROCESS_INFOW list = nullptr;
  DWORD count = 0;
  // Level 1 with reserved 0 is the pairing the table test below shows succeeds; a failed call and
  // a process that isn't listed both give nullopt, so callers can't tell them apart.
  if (!WTSEnumerateProcessesW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &list, &count)) return std::nullopt;
  std::optional<Listed> found;
  // The scan runs over the whole list, and a later entry with the same id would replace an earlier
  // one in found.
  for (DWORD i = 0; i < count; ++i)
    if (list[i].ProcessId == processId) {
      auto *sid = static_cast<const uint8_t *>(list[i].pUserSid);
      // Name and SID are copied here because WTSFreeMemory below releases the strings and SID that
      // each entry points into.
      found = Listed{list[i].SessionId, list[i].pProcessName, {sid, sid + GetLengthSid(list[i].pUserSid)}};
    }
  // The list is freed whether or not the process was found; the returned Listed holds only its own
  // copies.
  WTSFreeMemory(list);
  return found;
}

// Only the SID bytes of the token are kept, so they compare with Listed::sid by vector equality.
std::vector<uint8_t> SidOf(machine::MachineUser user) { return machine::TokenOf(user).sid; }

TEST_F(SessionTokenTest, ConsoleSessionFollowsLogonAndLeaving) {
  // 0xFFFFFFFF is what WTSGetActiveConsoleSessionId answers while no session is attached to the
  // console, and the test starts and ends in that state.
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), 0xFFFFFFFFu);
  // LogonSession returns a process id, the session's logon process, which the calls below use as a
  // process id and not as a session id.
  std::optional<uint32_t> logon = machine().LogonSession(3);
  ASSERT_TRUE(logon);
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), 3u);
  std::optional<Listed> listed = ListedProcess(*logon);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->session, 3u);
  EXPECT_EQ(listed->name, u"winlogon.exe");
  EXPECT_EQ(listed->sid, SidOf(machine::MachineUser::System));
  // The test process stays in session 1 as the interactive user, though session 3 now holds the
  // console.
  listed = ListedProcess(GetCurrentProcessId());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->session, 1u);
  EXPECT_EQ(listed->sid, SidOf(machine::MachineUser::Interactive));

  // Asking again for session 3 gives back the same process id and starts no second logon process.
  EXPECT_EQ(machine().LogonSession(3), logon) << "one logon process per session";
  EXPECT_EQ(machine().LeaveConsole(), 0u);
  EXPECT_EQ(WTSGetActiveConsoleSessionId(), 0xFFFFFFFFu);
  // This check comes after LeaveConsole so it shows that leaving the console resets only the
  // console id.
  EXPECT_TRUE(ListedProcess(*logon)) << "the session's logon process runs on";
}

TEST_F(SessionTokenTest, TerminalServerNamesAndArgumentsAsATable) {
  struct Case {
    const char16_t *server;  // nullptr: WTS_CURRENT_SERVER_HANDLE
    DWORD reserved, version;
    DWORD error;  // 0: listed
  } cases[] = {
      {nullptr, 0, 1, 0},
      {u"localhost", 0, 1, 0},
      {u"LocalHost", 0, 1, 0},
      {u"otherhost", 0, 1, RPC_S_SERVER_UNAVAILABLE},
      {nullptr, 1, 1, ERROR_INVALID_PARAMETER},
      {nullptr, 0, 2, ERROR_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    // SCOPED_TRACE takes a narrow string, so each char16_t is narrowed to char, which keeps these
    // ASCII names intact; rows for the current server trace an empty name.
    std::u16string name = c.server ? c.server : u"";
    SCOPED_TRACE(std::string(name.begin(), name.end()) + " " + std::to_string(c.reserved) + " " +
                 std::to_string(c.version));
    HANDLE server = c.server ? WTSOpenServerW(name.data()) : WTS_CURRENT_SERVER_HANDLE;
    PWTS_PROCESS_INFOW list = nullptr;
    DWORD count = 0;
    // Each failing row changes one argument from the working nullptr, 0, 1: a nonzero reserved
    // value or a version other than 1 gives ERROR_INVALID_PARAMETER, while a name other than
    // localhost, in any letter case, gives RPC_S_SERVER_UNAVAILABLE.
    BOOL listed = WTSEnumerateProcessesW(server, c.reserved, c.version, &list, &count);
    EXPECT_EQ(listed != FALSE, c.error == 0);
    if (listed) {
      EXPECT_GE(count, 1u);
      WTSFreeMemory(list);
    } else {
      // The last error is read right after the failing call, before WTSCloseServer can overwrite
      // it.
      EXPECT_EQ(GetLastError(), c.error);
    }
    if (c.server) WTSCloseServer(server);
  }
}

TEST_F(SessionTokenTest, SessionsAndAccountNames) {
  DWORD session = 0xFFFF;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
  EXPECT_EQ(session, 1u);
  WCHAR name[16];
  // Two characters can't hold "User" and its terminator, so the call fails and sets size to 5, the
  // characters needed with the terminator; a successful call also leaves 5.
  DWORD size = 2;
  EXPECT_FALSE(GetUserNameW(name, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, 5u);
  size = 16;
  ASSERT_TRUE(GetUserNameW(name, &size));
  EXPECT_EQ(std::u16string(name), u"User");
  EXPECT_EQ(size, 5u);

  // A child runs in its parent's session as its parent's user.
  InstallProgram("CommandLineProbe", kCommandLineProbe);
  PROCESS_INFORMATION child = Start(u"\"" + std::u16string(kCommandLineProbe) + u"\" child");
  const DWORD childId = child.dwProcessId;
  Finish(child);
  // The child reports its session and account as debug output; the expected text matches the
  // parent's session 1 and account User.
  EXPECT_EQ(machine().DebugOutput(childId), "session 1, account User\n");

  // The system's processes answer the system only.
  std::optional<uint32_t> logon = machine().LogonSession(2);
  ASSERT_TRUE(logon);
  // Session 2's logon process is a system process, so this user is refused both the session query
  // and OpenProcess, even with MAXIMUM_ALLOWED.
  EXPECT_FALSE(ProcessIdToSessionId(*logon, &session));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(OpenProcess(MAXIMUM_ALLOWED, FALSE, *logon), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(ProcessIdToSessionId(0xFFFFFFFC, &session));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(SessionTokenTest, OpeningAndDuplicatingTokensAsATable) {
  HANDLE own = nullptr, queryOnly = nullptr;
  // These are two handles to the same token with different rights, so the duplicate table can show
  // that DuplicateTokenEx checks the source handle's TOKEN_DUPLICATE right.
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE, &own));
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &queryOnly));
  // The event is a handle of the wrong object type in both tables, and it gives
  // ERROR_INVALID_HANDLE.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  InstallProgram("CommandLineProbe", kCommandLineProbe);
  PROCESS_INFORMATION child = Start(u"\"" + std::u16string(kCommandLineProbe) + u"\" token");
  // This handle has only SYNCHRONIZE and lacks the query right that OpenProcessToken needs.
  HANDLE waitOnly = OpenProcess(SYNCHRONIZE, FALSE, child.dwProcessId);
  ASSERT_NE(waitOnly, nullptr);

  struct OpenCase {
    const char *name;
    HANDLE process;
    DWORD error;  // 0: opened
  } opens[] = {
      {"own process by its pseudo handle", GetCurrentProcess(), 0},
      {"a child by a full handle", child.hProcess, 0},
      {"a process handle without the query right", waitOnly, ERROR_ACCESS_DENIED},
      {"an event", event, ERROR_INVALID_HANDLE},
  };
  for (const OpenCase &c : opens) {
    SCOPED_TRACE(c.name);
    HANDLE token = nullptr;
    // On failure token keeps its null initializer, which sends the row to the last-error check; on
    // success the token is closed at once.
    EXPECT_EQ(OpenProcessToken(c.process, TOKEN_QUERY, &token) != FALSE, c.error == 0);
    if (token) EXPECT_TRUE(CloseHandle(token));
    else EXPECT_EQ(GetLastError(), c.error);
  }

  struct DuplicateCase {
    const char *name;
    HANDLE source;
    SECURITY_IMPERSONATION_LEVEL level;
    TOKEN_TYPE type;
    DWORD error;
  } duplicates[] = {
      {"primary", own, SecurityIdentification, TokenPrimary, 0},
      {"impersonation", own, SecurityImpersonation, TokenImpersonation, 0},
      {"a source without TOKEN_DUPLICATE", queryOnly, SecurityIdentification, TokenPrimary, ERROR_ACCESS_DENIED},
      {"no token type", own, SecurityIdentification, static_cast<TOKEN_TYPE>(3), ERROR_INVALID_PARAMETER},
      {"no level", own, static_cast<SECURITY_IMPERSONATION_LEVEL>(4), TokenImpersonation, ERROR_INVALID_PARAMETER},
      {"an event", event, SecurityIdentification, TokenPrimary, ERROR_INVALID_HANDLE},
  };
  for (const DuplicateCase &c : duplicates) {
    SCOPED_TRACE(c.name);
    HANDLE copy = nullptr;
    // MAXIMUM_ALLOWED takes whatever the source allows, so only the source handle's rights and the
    // level and type arguments decide each row; 3 and 4 lie past the ends of the TOKEN_TYPE and
    // SECURITY_IMPERSONATION_LEVEL enumerations.
    EXPECT_EQ(DuplicateTokenEx(c.source, MAXIMUM_ALLOWED, nullptr, c.level, c.type, &copy) != FALSE, c.error == 0);
    if (copy) EXPECT_TRUE(CloseHandle(copy));
    else EXPECT_EQ(GetLastError(), c.error);
  }
  Finish(child);
  for (HANDLE handle : {own, queryOnly, event, waitOnly}) EXPECT_TRUE(CloseHandle(handle));
}

// A primary token of the caller's own starts a program as the caller; the
// launch log has the call, session, account, desktop and flags.
TEST_F(SessionTokenTest, CreateProcessAsUserWAsATable) {
  InstallProgram("CommandLineProbe", kCommandLineProbe);
  HANDLE own = nullptr, primary = nullptr, impersonation = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE, &own));
  // MAXIMUM_ALLOWED gives this primary copy TOKEN_ASSIGN_PRIMARY, which own lacks because it was
  // opened with TOKEN_DUPLICATE only; that is why own is the access-denied row.
  ASSERT_TRUE(DuplicateTokenEx(own, MAXIMUM_ALLOWED, nullptr, SecurityIdentification, TokenPrimary, &primary));
  ASSERT_TRUE(
      DuplicateTokenEx(own, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenImpersonation, &impersonation));
  struct Case {
    const char *name;
    HANDLE token;
    DWORD error;
  } cases[] = {
      {"own primary token", primary, 0},
      {"an impersonation token", impersonation, ERROR_BAD_TOKEN_TYPE},
      {"a handle without TOKEN_ASSIGN_PRIMARY", own, ERROR_ACCESS_DENIED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string line = u"\"" + std::u16string(kCommandLineProbe) + u"\" as user";
    // The desktop name is held in a local string because lpDesktop is a non-const pointer and
    // needs writable storage that lasts through the call.
    std::u16string desktop = u"winsta0\\default";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.lpDesktop = desktop.data();
    PROCESS_INFORMATION started{};
    // CreateProcessAsUserW may write into the command line, so it gets the writable buffer of a
    // fresh string on each row.
    BOOL ok = CreateProcessAsUserW(c.token, kCommandLineProbe, line.data(), nullptr, nullptr, FALSE,
                                   NORMAL_PRIORITY_CLASS | CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &started);
    EXPECT_EQ(ok != FALSE, c.error == 0);
    if (!ok) {
      EXPECT_EQ(GetLastError(), c.error);
      // A failed row started no process, so the exit-code, output and log checks are skipped.
      continue;
    }
    const DWORD id = started.dwProcessId;
    // The probe's exit code must equal the CRC-32 of the command line, so a match shows the line
    // arrived unchanged.
    EXPECT_EQ(Finish(started), Crc32OfUtf16(line));
    EXPECT_EQ(machine().DebugOutput(id), "session 1, account User\n");
    // The entry is searched for anywhere in the log, because earlier launches write their own
    // lines; it is keyed by the two-space indent and the child's id.
    const std::string logged = "  " + std::to_string(id) +
                               " by CreateProcessAsUserW: session 1, account User, desktop \"winsta0\\default\", "
                               "flags 0x00000030, application C:\\Tools\\CommandLineProbe.exe\n";
    EXPECT_NE(ReadHostFile(root() + "/Logs/launches.log").find(logged), std::string::npos)
        << ReadHostFile(root() + "/Logs/launches.log");
  }
  for (HANDLE handle : {own, primary, impersonation}) EXPECT_TRUE(CloseHandle(handle));
}

}  // namespace
