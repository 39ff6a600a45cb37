// Requests about sessions and tokens: the console session and its logon
// process, the processes of every session, a process's session and user,
// and the tokens a process opens and duplicates. A token carries its
// process's user and session; CreateProcessAsUserW starts a program with
// one (ProcessService.cpp).
#include "AccessRights.h"
#include "Daemon.h"

#include <algorithm>

#include <machine/SessionMessages.h>
#include <machine/Text.h>
#include <winerror.h>

namespace machine {

namespace {

// The process right that OpenProcessToken requires on a handle to another process.
constexpr uint32_t kProcessQueryLimited = 0x1000;
constexpr uint32_t kTokenDuplicate = 0x0002;

// The file name of a Windows path.
std::u16string ImageName(const std::u16string &path) {
  // Only a backslash separates: C:\Tools\app.exe gives app.exe, and a path with no backslash comes
  // back whole.
  size_t slash = path.find_last_of(u'\\');
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

bool IsLogonImage(const std::u16string &path) {
  // Compares file names only, so a logon program started from any folder still matches.
  std::u16string name = ImageName(path), logon = ImageName(kLogonProgram);
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  // The four-iterator form also requires equal lengths, so a name that merely starts with the
  // logon name does not match; only ASCII capitals fold.
  return std::equal(name.begin(), name.end(), logon.begin(), logon.end(),
                    [&](char16_t a, char16_t b) { return lower(a) == lower(b); });
}

// Adds the object to the caller's handle table with the granted rights, then fills the reply with
// the new handle, the object's slot and type, and those rights.
void AnswerHandle(ProcessRecord &process, Reply &reply, Op op, Object *object, uint32_t access) {
  uint64_t handle = process.handles.Insert(object, false, access);
  auto &body = reply.Start<ObjectReply>(op);
  body.handle = handle;
  body.slot = object->slot;
  body.type = static_cast<uint32_t>(object->type);
  body.access = access;
}

void ConsoleSession(Daemon &daemon, const Request &, Reply &reply) {
  reply.Start<ConsoleSessionReply>(Op::ConsoleSession).sessionId = daemon.processes().consoleSession();
}

// The running logon process of a session, if any.
ProcessRecord *LogonProcessOf(Daemon &daemon, uint32_t session) {
  // Returns the first match in the table's iteration order; a stopped record or a logon image run
  // by another user does not count.
  for (const auto &[id, record] : daemon.processes().records())
    if (record->running && record->session == session && record->user == MachineUser::System &&
        IsLogonImage(record->image))
      return record.get();
  return nullptr;
}

// Tools only: a program cannot move the console.
void SetConsoleSession(Daemon &daemon, const Request &request, Reply &reply) {
  if (request.from.process) return reply.Fail(ERROR_ACCESS_DENIED);
  uint32_t session = request.As<SetConsoleSessionRequest>().sessionId;
  // kNoSession clears the console and needs no logon process.
  ProcessRecord *logon = session == kNoSession ? nullptr : LogonProcessOf(daemon, session);
  // A session with no running logon process gets a new one, run as the system in that session; if
  // the spawn fails the console stays where it was.
  if (session != kNoSession && !logon) {
    ChildStart start;
    start.identity = ProcessIdentity{MachineUser::System, session};
    auto spawned = daemon.processes().Spawn(nullptr, kLogonProgram, ImageName(kLogonProgram), start);
    if (!spawned.record) return reply.Fail(spawned.error);
    daemon.Watch(spawned.record);
    logon = spawned.record.get();
  }
  daemon.processes().SetConsoleSession(session);
  // logon is non-null whenever session is not kNoSession, since it was either found or just
  // spawned above.
  daemon.recorder().Record(Ring::Processes, session == kNoSession
                                                ? std::string("console session none")
                                                : "console session " + std::to_string(session) + ", logon process " +
                                                      std::to_string(logon->processId));
  // 0 tells the tool that the console was cleared.
  reply.Start<SetConsoleSessionReply>(Op::SetConsoleSession).logonProcessId = logon ? logon->processId : 0;
}

void ListSessionProcesses(Daemon &daemon, const Request &, Reply &reply) {
  // Each running process adds a SessionProcessEntry followed by its image name as UTF-16 units
  // with no terminator; a.exe and bc.exe add two entries plus 10 and 12 name bytes.
  uint32_t count = 0;
  reply.Start<ListSessionProcessesReply>(Op::ListSessionProcesses);
  for (const auto &[id, record] : daemon.processes().records()) {
    if (!record->running) continue;
    std::u16string name = ImageName(record->image);
    SessionProcessEntry entry{record->session, record->processId, static_cast<uint32_t>(record->user),
                              static_cast<uint32_t>(name.size())};
    reply.Append(&entry, sizeof(entry));
    reply.Append(name.data(), name.size() * sizeof(char16_t));
    ++count;
  }
  // The count is known only after the loop, so it is written into the header at the front of the
  // reply bytes last.
  reinterpret_cast<ListSessionProcessesReply *>(reply.bytes().data())->count = count;
}

void ProcessSession(Daemon &daemon, const Request &request, Reply &reply) {
  uint32_t processId = request.As<ProcessSessionRequest>().processId;
  // Process id 0 means the caller itself; a tool sending 0 has no process and gets
  // ERROR_INVALID_PARAMETER.
  ProcessRecord *process = processId ? daemon.processes().Find(processId) : request.from.process.get();
  if (!process) return reply.Fail(ERROR_INVALID_PARAMETER);
  // The query right on a system process is the system's alone (OpenProcess).
  const ProcessRecord *caller = request.from.process.get();
  // Tools have no process record and skip this check.
  if (caller && process->user == MachineUser::System && caller->user != MachineUser::System)
    return reply.Fail(ERROR_ACCESS_DENIED);
  auto &body = reply.Start<ProcessSessionReply>(Op::ProcessSession);
  body.sessionId = process->session;
  body.user = static_cast<uint32_t>(process->user);
}

// The process handle needs the limited query right; a token of another
// account opens only for the system (the token's DACL grants the system and
// the owner, as Windows' defaults do).
void OpenProcessToken(Daemon &daemon, const Request &request, Reply &reply) {
  const auto &body = request.As<OpenProcessTokenRequest>();
  ProcessRecord *caller = request.from.process.get();
  if (!caller) return reply.Fail(ERROR_ACCESS_DENIED);
  ProcessRecord *target = caller;
  // kCallerProcess names the caller without a handle; any other value must be a process handle in
  // the caller's own table.
  if (body.process != kCallerProcess) {
    const HandleTable::Entry *entry = caller->handles.FindEntry(body.process);
    if (!entry || entry->object->type != ObjectType::Process) return reply.Fail(ERROR_INVALID_HANDLE);
    if (!(entry->access & kProcessQueryLimited)) return reply.Fail(ERROR_ACCESS_DENIED);
    target = daemon.processes().Find(entry->object->processId);
    if (!target) return reply.Fail(ERROR_INVALID_PARAMETER);
  }
  // The system may open any process's token; other accounts open only tokens of their own account.
  if (caller->user != MachineUser::System && caller->user != target->user) return reply.Fail(ERROR_ACCESS_DENIED);
  // Each open makes a new primary token object with the target's user and session and level 0, so
  // two opens give two objects.
  Object *token = daemon.tokens().Create(daemon.objects(), {target->user, target->session, kTokenPrimary, 0});
  if (!token) return reply.Fail(ERROR_NOT_ENOUGH_MEMORY);
  AnswerHandle(*caller, reply, Op::OpenProcessToken, token, GrantedAccess(ObjectType::Token, body.access));
}

void DuplicateToken(Daemon &daemon, const Request &request, Reply &reply) {
  const auto &body = request.As<DuplicateTokenRequest>();
  ProcessRecord *caller = request.from.process.get();
  if (!caller) return reply.Fail(ERROR_ACCESS_DENIED);
  const HandleTable::Entry *entry = caller->handles.FindEntry(body.token);
  // Find yields null for an object that is not a token, so any other handle type fails as an
  // invalid handle.
  const TokenState *source = entry ? daemon.tokens().Find(entry->object) : nullptr;
  if (!source) return reply.Fail(ERROR_INVALID_HANDLE);
  if (!(entry->access & kTokenDuplicate)) return reply.Fail(ERROR_ACCESS_DENIED);
  // Levels above kMaxImpersonationLevel are rejected even for a primary token, whose level is then
  // set to 0.
  if ((body.type != kTokenPrimary && body.type != kTokenImpersonation) || body.level > kMaxImpersonationLevel)
    return reply.Fail(ERROR_INVALID_PARAMETER);
  // The copy keeps the source's user and session; only type and level change.
  TokenState copy = *source;
  copy.type = body.type;
  copy.level = body.type == kTokenPrimary ? 0 : body.level;
  Object *token = daemon.tokens().Create(daemon.objects(), copy);
  if (!token) return reply.Fail(ERROR_NOT_ENOUGH_MEMORY);
  AnswerHandle(*caller, reply, Op::DuplicateToken, token, GrantedAccess(ObjectType::Token, body.access));
}

}  // namespace

void RegisterSessionService(Daemon &daemon) {
  using namespace std::placeholders;
  // Closing a token object drops its state, so TokenObjects keeps no entry for an object that is
  // gone.
  daemon.objects().SetCloser(ObjectType::Token, [&daemon](Object *token) { daemon.tokens().Forget(token); });
  daemon.Register(Op::ConsoleSession, sizeof(EmptyRequest), std::bind(ConsoleSession, std::ref(daemon), _1, _2));
  daemon.Register(Op::SetConsoleSession, sizeof(SetConsoleSessionRequest),
                  std::bind(SetConsoleSession, std::ref(daemon), _1, _2));
  daemon.Register(Op::ListSessionProcesses, sizeof(EmptyRequest),
                  std::bind(ListSessionProcesses, std::ref(daemon), _1, _2));
  daemon.Register(Op::ProcessSession, sizeof(ProcessSessionRequest),
                  std::bind(ProcessSession, std::ref(daemon), _1, _2));
  daemon.Register(Op::OpenProcessToken, sizeof(OpenProcessTokenRequest),
                  std::bind(OpenProcessToken, std::ref(daemon), _1, _2));
  daemon.Register(Op::DuplicateToken, sizeof(DuplicateTokenRequest),
                  std::bind(DuplicateToken, std::ref(daemon), _1, _2));
}

}  // namespace machine
