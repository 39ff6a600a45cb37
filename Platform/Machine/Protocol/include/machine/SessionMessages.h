// Bodies of the session and token requests. Every process runs in a session
// as a user (ProcessRecord): services and what they start in session 0 as
// the system; programs a tool starts, and attached tests, in the console
// session (session 1 while there is none) as the interactive user unless
// the tool names another; a child in its parent's session as its parent's
// user, or with a token in the token's. A tool makes a session the console
// session ("logon"), which starts the logon process there, or leaves none.
#pragma once

#include <machine/Messages.h>

namespace machine {

inline constexpr uint32_t kNoSession = 0xFFFFFFFFu;
// The session of programs a tool starts while no session is at the console.
inline constexpr uint32_t kUserSessionWithoutConsole = 1;
// The logon process a logon starts in its session, as the system.
inline constexpr const char16_t *kLogonProgram = u"C:\\Windows\\system32\\winlogon.exe";

// Answer to ConsoleSession (a bare MessageHeader).
struct ConsoleSessionReply {
  ReplyHeader reply;
  uint32_t sessionId;  // kNoSession: none
  uint32_t reserved;
};
static_assert(sizeof(ConsoleSessionReply) == 32);

// Tools only. A session id makes it the console session and starts the
// logon program in it unless one runs there; kNoSession leaves none.
struct SetConsoleSessionRequest {
  MessageHeader header;
  uint32_t sessionId;
  uint32_t reserved;
};
static_assert(sizeof(SetConsoleSessionRequest) == 24);

struct SetConsoleSessionReply {
  ReplyHeader reply;
  uint32_t logonProcessId;  // the one started, or already running; 0 with kNoSession
  uint32_t reserved;
};
static_assert(sizeof(SetConsoleSessionReply) == 32);

// WTS_SESSION_LOGON: the session change a logon is.
inline constexpr uint32_t kSessionLogon = 5;

// Tools only: control 14 (SERVICE_CONTROL_SESSIONCHANGE) with the event type
// and a WTSSESSION_NOTIFICATION for the session, to every running service
// that accepts it. The service control manager answers it
// (ServiceManagerService.cpp) once the controls are queued, without waiting
// for the services' handlers.
struct SessionChangeRequest {
  MessageHeader header;
  uint32_t eventType;  // WTS_*
  uint32_t sessionId;
};
static_assert(sizeof(SessionChangeRequest) == 24);

struct SessionChangeReply {
  ReplyHeader reply;
  uint32_t services;  // how many it was sent to
  uint32_t reserved;
};
static_assert(sizeof(SessionChangeReply) == 32);

// Answer to ListSessionProcesses (a bare MessageHeader): the running
// processes in id order, each entry followed by the image name's units
// (the file name of the program path, "" for an attached test).
struct SessionProcessEntry {
  uint32_t sessionId;
  uint32_t processId;
  uint32_t user;  // MachineUser
  uint32_t nameUnits;
};
static_assert(sizeof(SessionProcessEntry) == 16);

struct ListSessionProcessesReply {
  ReplyHeader reply;
  uint32_t count;
  uint32_t reserved;
};
static_assert(sizeof(ListSessionProcessesReply) == 32);

// A process's session and user by id (0: the caller); a running or ended
// process the table still lists.
struct ProcessSessionRequest {
  MessageHeader header;
  uint32_t processId;
  uint32_t reserved;
};
static_assert(sizeof(ProcessSessionRequest) == 24);

struct ProcessSessionReply {
  ReplyHeader reply;
  uint32_t sessionId;
  uint32_t user;  // MachineUser
};
static_assert(sizeof(ProcessSessionReply) == 32);

// Answered with ObjectReply (type Token). The process handle may be
// kCallerProcess.
struct OpenProcessTokenRequest {
  MessageHeader header;
  uint64_t process;
  uint32_t access;
  uint32_t reserved;
};
static_assert(sizeof(OpenProcessTokenRequest) == 32);

inline constexpr uint32_t kTokenPrimary = 1;
inline constexpr uint32_t kTokenImpersonation = 2;
inline constexpr uint32_t kMaxImpersonationLevel = 3;  // SecurityDelegation

// Answered with ObjectReply (type Token).
struct DuplicateTokenRequest {
  MessageHeader header;
  uint64_t token;
  uint32_t access;
  uint32_t level;  // SECURITY_IMPERSONATION_LEVEL
  uint32_t type;   // kTokenPrimary or kTokenImpersonation
  uint32_t reserved;
};
static_assert(sizeof(DuplicateTokenRequest) == 40);

}  // namespace machine
