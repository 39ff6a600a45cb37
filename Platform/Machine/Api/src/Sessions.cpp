// The Machine API's sessions: the console session, a logon, and the
// processes of every session.
#include <cstring>
#include <filesystem>

#include <machine/DrivePath.h>
#include <machine/Machine.h>

#include <winerror.h>

namespace machine {

namespace {

// Returns the reply header only when the reply can hold one, else null, so callers test one
// pointer for both transport and size failures.
const ReplyHeader *Header(const std::vector<uint8_t> &reply) {
  return reply.size() < sizeof(ReplyHeader) ? nullptr : reinterpret_cast<const ReplyHeader *>(reply.data());
}

}  // namespace

uint32_t Machine::ConsoleSession() {
  EmptyRequest request{HeaderFor<EmptyRequest>(Op::ConsoleSession)};
  std::vector<uint8_t> reply;
  // Any failure, including a short reply, is reported as kNoSession.
  if (!Call(&request, sizeof(request), reply) || reply.size() < sizeof(ConsoleSessionReply)) return kNoSession;
  return reinterpret_cast<const ConsoleSessionReply *>(reply.data())->sessionId;
}

std::optional<uint32_t> Machine::LogonSession(uint32_t session, uint32_t *error) {
  uint32_t ignored = 0;
  // Binding failure to a local when error is null lets the code below write the code without
  // checking.
  uint32_t &failure = error ? *error : ignored;
  // The logon program is installed only when its host path is absent; if that install fails, no
  // switch request is sent.
  if (!std::filesystem::exists(HostPathOf(root_, kLogonProgram)) && !Install(TAVRA_WINLOGON_PATH, kLogonProgram)) {
    failure = ERROR_FILE_NOT_FOUND;
    return std::nullopt;
  }
  SetConsoleSessionRequest request{HeaderFor<SetConsoleSessionRequest>(Op::SetConsoleSession), session, 0};
  std::vector<uint8_t> reply;
  const ReplyHeader *header = Call(&request, sizeof(request), reply) ? Header(reply) : nullptr;
  if (!header || header->error != 0 || reply.size() < sizeof(SetConsoleSessionReply)) {
    // A missing or short reply maps to ERROR_INVALID_PARAMETER; otherwise the daemon's code is
    // passed on.
    failure = header ? header->error : ERROR_INVALID_PARAMETER;
    return std::nullopt;
  }
  return reinterpret_cast<const SetConsoleSessionReply *>(reply.data())->logonProcessId;
}

uint32_t Machine::LeaveConsole() {
  // Sends the same request as LogonSession with kNoSession as the target, and skips the install
  // step.
  SetConsoleSessionRequest request{HeaderFor<SetConsoleSessionRequest>(Op::SetConsoleSession), kNoSession, 0};
  std::vector<uint8_t> reply;
  const ReplyHeader *header = Call(&request, sizeof(request), reply) ? Header(reply) : nullptr;
  return header ? header->error : ERROR_INVALID_PARAMETER;
}

std::optional<uint32_t> Machine::SendSessionChange(uint32_t eventType, uint32_t session, uint32_t *error) {
  SessionChangeRequest request{HeaderFor<SessionChangeRequest>(Op::SessionChange), eventType, session};
  std::vector<uint8_t> reply;
  const ReplyHeader *header = Call(&request, sizeof(request), reply) ? Header(reply) : nullptr;
  // The error is written only when the caller supplied a pointer.
  if (!header || header->error != 0 || reply.size() < sizeof(SessionChangeReply)) {
    if (error) *error = header ? header->error : ERROR_INVALID_PARAMETER;
    return std::nullopt;
  }
  return reinterpret_cast<const SessionChangeReply *>(reply.data())->services;
}

std::vector<SessionProcess> Machine::SessionProcesses() {
  EmptyRequest request{HeaderFor<EmptyRequest>(Op::ListSessionProcesses)};
  std::vector<uint8_t> reply;
  std::vector<SessionProcess> processes;
  const ReplyHeader *header = Call(&request, sizeof(request), reply) ? Header(reply) : nullptr;
  if (!header || header->error != 0 || reply.size() < sizeof(ListSessionProcessesReply)) return processes;
  // Entries vary in length: each fixed SessionProcessEntry is followed by nameUnits UTF-16 units,
  // so a 5-unit name moves the offset by sizeof(entry) + 10.
  size_t offset = sizeof(ListSessionProcessesReply);
  for (uint32_t i = 0; i < reinterpret_cast<const ListSessionProcessesReply *>(reply.data())->count; ++i) {
    SessionProcessEntry entry;
    // A truncated entry or name stops the walk, and the entries parsed before it are still
    // returned.
    if (offset + sizeof(entry) > reply.size()) break;
    std::memcpy(&entry, reply.data() + offset, sizeof(entry));
    offset += sizeof(entry);
    if (offset + size_t{entry.nameUnits} * 2 > reply.size()) break;
    std::u16string name(entry.nameUnits, u'\0');
    std::memcpy(name.data(), reply.data() + offset, size_t{entry.nameUnits} * 2);
    offset += size_t{entry.nameUnits} * 2;
    processes.push_back({entry.sessionId, entry.processId, static_cast<MachineUser>(entry.user), std::move(name)});
  }
  return processes;
}

}  // namespace machine
