// Requests about processes: joining the machine, spawning programs with
// their command lines, exit codes and termination.
#include "Daemon.h"

#include <csignal>

#include <sys/socket.h>

#include <machine/SessionMessages.h>
#include <winerror.h>

namespace machine {

namespace {

// The access bit a process handle must carry for TerminateProcess to act through it.
constexpr uint32_t kProcessTerminate = 0x0001;
// TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_QUERY
constexpr uint32_t kTokenStartRights = 0x0001 | 0x0002 | 0x0008;

void Hello(Daemon &daemon, const Request &request, Reply &reply) {
  // Only an Attached hello from a connection without a record registers a process. Any other hello
  // just describes the connection's existing process, if it has one.
  auto kind = static_cast<PeerKind>(request.As<HelloRequest>().kind);
  Connection &connection = request.from;
  if (kind == PeerKind::Attached && !connection.process) {
    ucred peer{};
    socklen_t length = sizeof(peer);
    // The pid comes from the kernel's credentials for the socket's peer, not from the request.
    // Failing to read them refuses the hello.
    if (getsockopt(connection.fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return reply.Fail(ERROR_ACCESS_DENIED);
    ProcessRecord *existing = daemon.processes().Find(static_cast<uint32_t>(peer.pid));
    // A running record with this pid refuses the hello. An ended one is replaced, since Attach
    // stores the new record under the same id.
    if (existing && existing->running) return reply.Fail(ERROR_ALREADY_EXISTS);
    connection.process = daemon.processes().Attach(static_cast<uint32_t>(peer.pid), connection.fd);
    connection.kind = kind;
  }
  auto &body = reply.Start<HelloReply>(Op::Hello);
  ProcessRecord *process = connection.process.get();
  // A connection without a process still gets a started reply with default fields.
  if (!process) return;
  body.processId = process->processId;
  body.processSlot = process->processObject->slot;
  body.arenaBytes = static_cast<uint32_t>(kArenaBytes);
  // The count is in UTF-16 units, and the text follows the fixed reply at two bytes per unit: 12
  // units append 24 bytes.
  body.commandLineUnits = static_cast<uint32_t>(process->commandLine.size());
  reply.Append(process->commandLine.data(), process->commandLine.size() * sizeof(char16_t));
  reply.passFd = daemon.arena().fd();
}

// CreateProcessAsUserW: the caller assigns a primary token through a handle
// that grants what Windows asks of it. A token of another account or
// session needs the right to assign primary tokens, which the system alone
// holds; one of the caller's own is assignable by anyone.
uint32_t TokenIdentity(Daemon &daemon, ProcessRecord *caller, uint64_t handle, ChildStart &start) {
  if (!caller) return ERROR_INVALID_PARAMETER;
  const HandleTable::Entry *entry = caller->handles.FindEntry(handle);
  const TokenState *token = entry ? daemon.tokens().Find(entry->object) : nullptr;
  if (!token) return ERROR_INVALID_HANDLE;
  // All three rights are required. Access 0x000B passes, while 0x0009 lacks the duplicate right
  // and is refused.
  if ((entry->access & kTokenStartRights) != kTokenStartRights) return ERROR_ACCESS_DENIED;
  if (token->type != kTokenPrimary) return ERROR_BAD_TOKEN_TYPE;
  // A System caller may use any primary token. Anyone else may use only one of its own user in its
  // own session.
  if (caller->user != MachineUser::System && (token->user != caller->user || token->session != caller->session))
    return ERROR_PRIVILEGE_NOT_HELD;
  start.identity = ProcessIdentity{token->user, token->session};
  start.api = "CreateProcessAsUserW";
  return 0;
}

void CreateProcess(Daemon &daemon, const Request &request, Reply &reply) {
  const auto &body = request.As<CreateProcessRequest>();
  std::u16string application, commandLine;
  ChildStart start;
  if (body.applicationUnits > kMaxCommandLineUnits || body.commandLineUnits > kMaxCommandLineUnits ||
      body.directoryUnits > kMaxNameUnits || body.desktopUnits > kMaxNameUnits)
    return reply.Fail(ERROR_INVALID_PARAMETER);
  size_t offset = sizeof(body);
  // The five texts follow the fixed body back to back, in this order. With 10 application units
  // and 20 command-line units, the environment starts sizeof(body) + 60 bytes in.
  for (auto [units, text] : {std::pair{body.applicationUnits, &application},
                             {body.commandLineUnits, &commandLine},
                             {body.environmentUnits, &start.environment},
                             {body.directoryUnits, &start.directory},
                             {body.desktopUnits, &start.desktop}}) {
    if (!request.Text(offset, units, *text)) return reply.Fail(ERROR_INVALID_PARAMETER);
    offset += size_t{units} * sizeof(char16_t);
  }
  start.inheritHandles = body.flags & kInheritHandles;
  // With kShowWindowGiven set, the show state sits in the flags' upper 16 bits: 0x00050000 gives
  // show 5.
  if (body.flags & kShowWindowGiven) start.show = static_cast<int>(body.flags >> 16);
  start.creationFlags = body.creationFlags;
  ProcessRecord *parent = request.from.process.get();
  // Only a caller with no process may name a user, and no higher than Anonymous. A process must
  // pass 0; its child runs as itself unless a token is given.
  if (body.user > static_cast<uint32_t>(MachineUser::Anonymous) || (parent && body.user != 0))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  if (!parent && body.user != 0)
    start.identity = ProcessIdentity{static_cast<MachineUser>(body.user), daemon.processes().UserSession()};
  if (body.token != 0) {
    // With no calling process, TokenIdentity answers ERROR_INVALID_PARAMETER. Otherwise the
    // token's identity replaces any identity set above.
    if (uint32_t error = TokenIdentity(daemon, parent, body.token, start)) return reply.Fail(error);
  }
  auto spawned = daemon.processes().Spawn(parent, application, commandLine, start);
  if (!spawned.record) return reply.Fail(spawned.error);
  daemon.Watch(spawned.record);
  auto &out = reply.Start<CreateProcessReply>(Op::CreateProcess);
  out.processId = spawned.record->processId;
  out.threadId = spawned.record->processId;
  out.processSlot = spawned.record->processObject->slot;
  out.threadSlot = spawned.mainThread->slot;
  // A caller without a process gets ids and slots but no handles.
  if (!parent) return;
  // Each inserted handle holds its own reference on its object; Rundown releases it when it
  // removes the handle.
  daemon.objects().AddReference(spawned.record->processObject);
  out.processHandle = parent->handles.Insert(spawned.record->processObject, false);
  daemon.objects().AddReference(spawned.mainThread);
  out.threadHandle = parent->handles.Insert(spawned.mainThread, false);
}

void ReportExitCode(Daemon &, const Request &request, Reply &reply) {
  // Only a process's own connection may report. Rundown prefers this code to the wait status, but
  // not to a terminate code.
  if (!request.from.process) return reply.Fail(ERROR_ACCESS_DENIED);
  request.from.process->reportedExitCode = request.As<ExitCodeRequest>().exitCode;
}

void TerminateProcess(Daemon &daemon, const Request &request, Reply &reply) {
  const auto &body = request.As<TerminateRequest>();
  ProcessRecord *caller = request.from.process.get();
  uint32_t processId = body.processId;
  // A process acts through a handle with the terminate right, and the target is that handle's
  // process. A caller with no process names the pid directly.
  if (caller) {
    const HandleTable::Entry *entry = caller->handles.FindEntry(body.handle);
    if (!entry || entry->object->type != ObjectType::Process) return reply.Fail(ERROR_INVALID_HANDLE);
    if (!(entry->access & kProcessTerminate)) return reply.Fail(ERROR_ACCESS_DENIED);
    processId = entry->object->processId;
  }
  ProcessRecord *target = daemon.processes().Find(processId);
  if (!target) return reply.Fail(ERROR_INVALID_PARAMETER);
  // Attached processes are never killed here, and an ended process is refused.
  if (!target->running || target->attached) return reply.Fail(ERROR_ACCESS_DENIED);
  // The first terminate code wins. A later call still sends SIGKILL, but Rundown reports the
  // earlier code.
  if (!target->terminateCode) target->terminateCode = body.exitCode;
  kill(static_cast<pid_t>(processId), SIGKILL);
}

void QueryProcess(Daemon &daemon, const Request &request, Reply &reply) {
  // No handle is needed: any connection can query any pid whose record is still kept, ended ones
  // included.
  ProcessRecord *target = daemon.processes().Find(request.As<QueryProcessRequest>().processId);
  if (!target) return reply.Fail(ERROR_INVALID_PARAMETER);
  auto &out = reply.Start<QueryProcessReply>(Op::QueryProcess);
  out.running = target->running;
  out.exitCode = target->exitCode;
}

}  // namespace

void RegisterProcessService(Daemon &daemon) {
  using namespace std::placeholders;
  // Each op is registered with its fixed request size and a handler bound to this daemon by
  // reference.
  daemon.Register(Op::Hello, sizeof(HelloRequest), std::bind(Hello, std::ref(daemon), _1, _2));
  daemon.Register(Op::CreateProcess, sizeof(CreateProcessRequest), std::bind(CreateProcess, std::ref(daemon), _1, _2));
  daemon.Register(Op::ReportExitCode, sizeof(ExitCodeRequest), std::bind(ReportExitCode, std::ref(daemon), _1, _2));
  daemon.Register(Op::TerminateProcess, sizeof(TerminateRequest),
                  std::bind(TerminateProcess, std::ref(daemon), _1, _2));
  daemon.Register(Op::QueryProcess, sizeof(QueryProcessRequest), std::bind(QueryProcess, std::ref(daemon), _1, _2));
}

}  // namespace machine
