// Sessions and tokens: the console session, a process's session, the
// caller's account name, the terminal server's process list, and the
// tokens a process opens and duplicates (the daemon's SessionService).
#include <wtsapi32.h>

#include <errhandlingapi.h>
#include <processthreadsapi.h>
#include <securitybaseapi.h>
#include <winbase.h>
#include <winerror.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <machine/SessionMessages.h>
#include <machine/Tokens.h>
#include <platform/FaultPlan.h>

#include "MachineLink.h"
#include "MachineRequest.h"
#include "Threads.h"

using namespace win32;

namespace {

// WTSOpenServerW's handles: the name it was given.
struct ServerHandle {
  // Set once, from IsLocalServerName, in WTSOpenServerW; WTSEnumerateProcessesW fails with
  // RPC_S_SERVER_UNAVAILABLE for any handle where it is false.
  bool local;
};

// Matches "localhost" with only ASCII capitals folded (adding 32 turns 'L' into 'l'), so
// "LocalHost" is local while null, empty, "local" and "localhost2" are not: both strings must end
// at the same index.
bool IsLocalServerName(const char16_t *name) {
  static constexpr char16_t kLocal[] = u"localhost";
  if (!name) return false;
  size_t i = 0;
  for (; name[i] && kLocal[i]; ++i) {
    char16_t c = name[i] >= u'A' && name[i] <= u'Z' ? static_cast<char16_t>(name[i] + 32) : name[i];
    if (c != kLocal[i]) return false;
  }
  return !name[i] && !kLocal[i];
}

// A process's session and user: 0 or the Win32 error.
DWORD QuerySession(DWORD processId, machine::ProcessSessionReply &out) {
  MachineRequest request;
  // GetUserNameW sends 0 here for its own process; ProcessIdToSessionId turns away 0 before
  // calling, so only that caller reaches the daemon with it.
  request.Start<machine::ProcessSessionRequest>(machine::Op::ProcessSession).processId = processId;
  if (DWORD error = request.Send()) return error;
  const auto *answer = request.Answer<machine::ProcessSessionReply>();
  if (!answer) return ERROR_INVALID_PARAMETER;
  out = *answer;
  return 0;
}

// Remembers a new token handle from the daemon's ObjectReply.
BOOL AdoptToken(MachineRequest &request, PHANDLE token) {
  // The request must already be built. On any failure *token is not written and the last error is
  // set; on success the reply's handle value becomes *token and is recorded in MachineLink as a
  // Token with the reply's slot and access.
  if (DWORD error = request.Send()) {
    SetLastError(error);
    return FALSE;
  }
  const auto *answer = request.Answer<machine::ObjectReply>();
  if (!answer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *token = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(answer->handle));
  MachineLink::Get().Remember(*token, machine::ObjectType::Token, answer->slot, answer->access);
  return TRUE;
}

}  // namespace

extern "C" {

DWORD WINAPI WTSGetActiveConsoleSessionId() {
  MachineRequest request;
  request.Start<machine::EmptyRequest>(machine::Op::ConsoleSession);
  // No last error is set here: a failed send and a reply without a body both give
  // machine::kNoSession.
  if (request.Send() != 0) return machine::kNoSession;
  const auto *answer = request.Answer<machine::ConsoleSessionReply>();
  return answer ? answer->sessionId : machine::kNoSession;
}

BOOL WINAPI ProcessIdToSessionId(DWORD processId, DWORD *sessionId) {
  machine::ProcessSessionReply answer{};
  if (!sessionId) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A null sessionId or a process ID of 0 fails with ERROR_INVALID_PARAMETER before any request is
  // sent.
  if (DWORD error = processId == 0 ? DWORD{ERROR_INVALID_PARAMETER} : QuerySession(processId, answer)) {
    SetLastError(error);
    return FALSE;
  }
  *sessionId = answer.sessionId;
  return TRUE;
}

BOOL WINAPI GetUserNameW(LPWSTR buffer, LPDWORD size) {
  machine::ProcessSessionReply answer{};
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (DWORD error = QuerySession(0, answer)) {
    SetLastError(error);
    return FALSE;
  }
  std::string account = machine::TokenOf(static_cast<machine::MachineUser>(answer.user)).account;
  DWORD needed = static_cast<DWORD>(account.size() + 1);
  // *size counts WCHARs including the terminator, in and out: for a three-letter account needed is
  // 4, and a null buffer or a *size below 4 stores 4, fails with ERROR_INSUFFICIENT_BUFFER and
  // writes nothing.
  if (!buffer || *size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  for (size_t i = 0; i < account.size(); ++i) buffer[i] = static_cast<WCHAR>(account[i]);
  buffer[account.size()] = 0;
  *size = needed;
  return TRUE;
}

BOOL WINAPI OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token) {
  if (!token) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The fault plan is consulted only after the argument check, so a null token still fails with
  // ERROR_INVALID_PARAMETER.
  if (DWORD fault = PlannedFault("OpenProcessToken")) {
    SetLastError(fault);
    return FALSE;
  }
  MachineRequest request;
  auto &body = request.Start<machine::OpenProcessTokenRequest>(machine::Op::OpenProcessToken);
  // The pseudo-handle kCurrentProcessHandle is sent as machine::kCallerProcess; any other handle
  // goes as its raw value.
  body.process = process == kCurrentProcessHandle ? machine::kCallerProcess : reinterpret_cast<uint64_t>(process);
  body.access = desiredAccess;
  return AdoptToken(request, token);
}

BOOL WINAPI DuplicateTokenEx(HANDLE existingToken, DWORD desiredAccess, LPSECURITY_ATTRIBUTES,
                             SECURITY_IMPERSONATION_LEVEL level, TOKEN_TYPE type, PHANDLE newToken) {
  if (!newToken) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (DWORD fault = PlannedFault("DuplicateTokenEx")) {
    SetLastError(fault);
    return FALSE;
  }
  MachineRequest request;
  auto &body = request.Start<machine::DuplicateTokenRequest>(machine::Op::DuplicateToken);
  // The security attributes are not sent; the existing token goes as its raw handle value, and
  // level and type go as their enum values.
  body.token = reinterpret_cast<uint64_t>(existingToken);
  body.access = desiredAccess;
  body.level = static_cast<uint32_t>(level);
  body.type = static_cast<uint32_t>(type);
  return AdoptToken(request, newToken);
}

HANDLE WINAPI WTSOpenServerW(LPWSTR serverName) {
  return reinterpret_cast<HANDLE>(new ServerHandle{IsLocalServerName(serverName)});
}

void WINAPI WTSCloseServer(HANDLE server) { delete reinterpret_cast<ServerHandle *>(server); }

BOOL WINAPI WTSEnumerateProcessesW(HANDLE server, DWORD reserved, DWORD version, PWTS_PROCESS_INFOW *processInfo,
                                   DWORD *count) {
  if (reserved != 0 || version != 1 || !processInfo || !count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // WTS_CURRENT_SERVER_HANDLE is taken as local without being read; any other value is read as a
  // ServerHandle from WTSOpenServerW.
  if (server != WTS_CURRENT_SERVER_HANDLE && !reinterpret_cast<ServerHandle *>(server)->local) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return FALSE;
  }
  if (DWORD fault = PlannedFault("WTSEnumerateProcessesW")) {
    SetLastError(fault);
    return FALSE;
  }
  MachineRequest request;
  request.Start<machine::EmptyRequest>(machine::Op::ListSessionProcesses);
  if (DWORD error = request.Send()) {
    SetLastError(error);
    return FALSE;
  }
  const auto *answer = request.Answer<machine::ListSessionProcessesReply>();
  if (!answer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // One block: the entries, then each name with its terminator and each SID.
  struct Item {
    machine::SessionProcessEntry entry;
    std::u16string name;
  };
  std::vector<Item> items;
  const std::vector<uint8_t> &bytes = request.reply();
  // The reply is its header, then for each process a SessionProcessEntry followed by nameUnits
  // UTF-16 units with no terminator; tail adds up the bytes that the names, their terminators and
  // the SIDs will need in the output.
  size_t offset = sizeof(machine::ListSessionProcessesReply), tail = 0;
  for (uint32_t i = 0; i < answer->count; ++i) {
    Item item{};
    // Parsing stops at the first entry or name that would run past the reply and keeps the
    // complete items before it, so *count can be below answer->count.
    if (offset + sizeof(item.entry) > bytes.size()) break;
    std::memcpy(&item.entry, bytes.data() + offset, sizeof(item.entry));
    offset += sizeof(item.entry);
    size_t nameBytes = size_t{item.entry.nameUnits} * sizeof(char16_t);
    if (offset + nameBytes > bytes.size()) break;
    item.name.resize(item.entry.nameUnits);
    std::memcpy(item.name.data(), bytes.data() + offset, nameBytes);
    offset += nameBytes;
    // For a five-unit name and a 12-byte SID this adds 10 + 2 + 12 = 24 bytes.
    tail += nameBytes + sizeof(char16_t) +
            machine::TokenOf(static_cast<machine::MachineUser>(item.entry.user)).sid.size();
    items.push_back(std::move(item));
  }
  size_t head = items.size() * sizeof(WTS_PROCESS_INFOW);
  // calloc zeroes the block, which supplies each name's terminator because only the name's units
  // are copied; the extra byte keeps the allocation size nonzero when there are no items.
  auto *block = static_cast<uint8_t *>(std::calloc(1, head + tail + 1));
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  auto *list = reinterpret_cast<WTS_PROCESS_INFOW *>(block);
  uint8_t *text = block + head;
  for (size_t i = 0; i < items.size(); ++i) {
    list[i].SessionId = items[i].entry.sessionId;
    list[i].ProcessId = items[i].entry.processId;
    list[i].pProcessName = reinterpret_cast<LPWSTR>(text);
    std::memcpy(text, items[i].name.data(), items[i].name.size() * sizeof(char16_t));
    text += (items[i].name.size() + 1) * sizeof(char16_t);
    const std::vector<uint8_t> &sid = machine::TokenOf(static_cast<machine::MachineUser>(items[i].entry.user)).sid;
    list[i].pUserSid = text;
    std::memcpy(text, sid.data(), sid.size());
    text += sid.size();
  }
  *processInfo = list;
  *count = static_cast<DWORD>(items.size());
  return TRUE;
}

// The array, names and SIDs from WTSEnumerateProcessesW are one calloc block, so one free releases
// them all.
void WINAPI WTSFreeMemory(PVOID memory) { std::free(memory); }
}
