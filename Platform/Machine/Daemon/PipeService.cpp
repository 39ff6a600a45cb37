// Requests on named pipes. Pipe ends are objects in the caller's handle
// table; their states live in NamedPipes. A request that has to wait (a
// connect without a client, a wait for an instance) is answered later on the
// channel it came from, which is the calling thread's own I/O channel. Reads,
// writes and flushes do not come here: they move data in the instance's
// shared rings (PipeRings), into which every change of state is written.
#include "Daemon.h"

#include <functional>
#include <memory>

#include <sys/socket.h>

#include <machine/PipeMessages.h>
#include <winerror.h>

#include "NamedPipes.h"
#include "PipeRings.h"

namespace machine {

namespace {

class PipeService {
 public:
  explicit PipeService(Daemon &daemon) : daemon_(daemon), pipes_(daemon.recorder()) {}

  void OpenIoChannel(const Request &request, Reply &reply);
  void CreatePipe(const Request &request, Reply &reply);
  void OpenPipe(const Request &request, Reply &reply);
  void Connect(const Request &request, Reply &reply);
  void Disconnect(const Request &request, Reply &reply);
  void SetMode(const Request &request, Reply &reply);
  void WaitNamed(const Request &request, Reply &reply);
  void Cancel(const Request &request, Reply &reply);
  void GetSecurity(const Request &request, Reply &reply);
  void SetSecurity(const Request &request, Reply &reply);
  void Attach(const Request &request, Reply &reply);

  void Close(Object *object) {
    pipes_.Close(object);
    SendCompletions();
  }
  void DropChannel(int fd) { pipes_.DropChannel(fd); }

 private:
  // The pipe end a request's handle names in the caller's table.
  const Object *EndOf(const Request &request) const;
  static PipeWaiter WaiterOf(const Request &request);
  // Answers the request later (or now, through the completion list).
  template <typename Operation>
  void Defer(const Request &request, Reply &reply, Operation operation);
  // Makes a pipe end object and its handle; make fills in the pipe side.
  bool AddEnd(const Request &request, Reply &reply, uint32_t flags, const std::function<uint32_t(Object *)> &make);
  void SendCompletions();

  Daemon &daemon_;
  NamedPipes pipes_;
  PipeRings rings_;
  // Written into each end's arena slot, so that a process tells a new end
  // behind a reused handle value from the one it attached before.
  uint32_t nextSerial_ = 0;
};

PipeWaiter PipeService::WaiterOf(const Request &request) {
  const auto &header = request.As<MessageHeader>();
  return {request.from.fd, header.op, header.sequence};
}

const Object *PipeService::EndOf(const Request &request) const {
  ProcessRecord *process = request.from.process.get();
  if (!process) return nullptr;
  Object *object = process->handles.Find(request.As<PipeRequest>().handle);
  return object && object->type == ObjectType::Pipe ? object : nullptr;
}

// The rings learn every change before a waiter is answered: a server whose
// connect completes finds the client in its rings.
void PipeService::SendCompletions() {
  rings_.Sync(pipes_);
  for (const PipeCompletion &done : pipes_.TakeCompletions()) {
    Reply reply;
    reply.Start<PipeReply>(static_cast<Op>(done.to.op));
    reply.Fail(done.error);
    daemon_.Send(done.to.fd, done.to.op, done.to.sequence, reply);
  }
}

template <typename Operation>
void PipeService::Defer(const Request &request, Reply &reply, Operation operation) {
  reply.deferred = true;
  operation(WaiterOf(request));
  SendCompletions();
}

// A thread's I/O channel is a second connection of its process, recognised
// by the peer's credentials.
void PipeService::OpenIoChannel(const Request &request, Reply &reply) {
  Connection &connection = request.from;
  if (connection.process) return reply.Fail(ERROR_INVALID_PARAMETER);
  ucred peer{};
  socklen_t length = sizeof(peer);
  if (getsockopt(connection.fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return reply.Fail(ERROR_ACCESS_DENIED);
  std::shared_ptr<ProcessRecord> process = daemon_.processes().Hold(static_cast<uint32_t>(peer.pid));
  if (!process || !process->running) return reply.Fail(ERROR_ACCESS_DENIED);
  connection.process = std::move(process);
  connection.kind = PeerKind::IoChannel;
}

bool PipeService::AddEnd(const Request &request, Reply &reply, uint32_t flags,
                         const std::function<uint32_t(Object *)> &make) {
  ProcessRecord *process = request.from.process.get();
  if (!process) {
    reply.Fail(ERROR_ACCESS_DENIED);
    return false;
  }
  auto created = daemon_.objects().Create(ObjectType::Pipe, 0, 0, u"");
  if (!created.object) {
    reply.Fail(created.error);
    return false;
  }
  if (uint32_t error = make(created.object)) {
    daemon_.objects().Release(created.object);
    reply.Fail(error);
    return false;
  }
  auto &body = reply.Start<ObjectReply>(static_cast<Op>(request.As<MessageHeader>().op));
  body.handle = process->handles.Insert(created.object, flags & kInherit);
  body.access = process->handles.FindEntry(body.handle)->access;
  body.slot = created.object->slot;
  body.type = static_cast<uint32_t>(ObjectType::Pipe);
  daemon_.arena().Slot(created.object->slot)->value.store(++nextSerial_);
  // A new instance releases waiters, a client completes a pending connect.
  SendCompletions();
  return true;
}

// The DACL after the name is checked and kept in a rebuilt canonical copy.
void PipeService::CreatePipe(const Request &request, Reply &reply) {
  const auto &body = request.As<CreatePipeRequest>();
  std::u16string name;
  if (body.nameUnits > kMaxNameUnits || body.aclBytes > kMaxPipeSecurityBytes ||
      request.size != sizeof(body) + size_t{body.nameUnits} * sizeof(char16_t) + body.aclBytes ||
      !request.Text(sizeof(body), body.nameUnits, name))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  std::vector<uint8_t> acl;
  if (body.aclBytes != 0) {
    auto entries = ParseAcl(request.data + request.size - body.aclBytes, body.aclBytes);
    if (!entries) return reply.Fail(ERROR_INVALID_ACL);
    acl = BuildAcl(*entries);
  }
  PipeParams params{body.openMode,      body.pipeMode,     body.maxInstances,
                    body.outBufferSize, body.inBufferSize, body.defaultTimeout};
  const UserToken &creator = TokenOf(request.from.process ? request.from.process->user : MachineUser::Default);
  AddEnd(request, reply, body.flags,
         [&](Object *object) { return pipes_.CreateInstance(name, params, std::move(acl), creator, object); });
}

void PipeService::OpenPipe(const Request &request, Reply &reply) {
  const auto &body = request.As<OpenPipeRequest>();
  std::u16string name;
  if (body.nameUnits > kMaxNameUnits || !request.Text(sizeof(body), body.nameUnits, name))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  const UserToken &caller = TokenOf(request.from.process ? request.from.process->user : MachineUser::Default);
  AddEnd(request, reply, body.flags, [&](Object *object) {
    return pipes_.OpenClient(name, body.access, body.qualityOfService, (body.flags & kPipeOverlapped) != 0, caller,
                             object);
  });
}

void PipeService::Connect(const Request &request, Reply &reply) {
  const Object *end = EndOf(request);
  bool noWait = request.As<PipeRequest>().mask & kConnectNoWait;
  Defer(request, reply, [&](const PipeWaiter &to) { pipes_.Connect(end, to, noWait); });
}

void PipeService::Disconnect(const Request &request, Reply &reply) {
  reply.Start<PipeReply>(Op::PipeDisconnect);
  reply.Fail(pipes_.Disconnect(EndOf(request)));
  SendCompletions();
}

void PipeService::SetMode(const Request &request, Reply &reply) {
  const auto &body = request.As<PipeRequest>();
  reply.Start<PipeReply>(Op::PipeSetMode);
  reply.Fail(pipes_.SetMode(EndOf(request), body.count, body.mask));
  rings_.Sync(pipes_);
}

void PipeService::WaitNamed(const Request &request, Reply &reply) {
  const auto &body = request.As<PipeWaitRequest>();
  std::u16string name;
  if (body.nameUnits > kMaxNameUnits || !request.Text(sizeof(body), body.nameUnits, name))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  if (body.queryDefault) {
    uint32_t milliseconds = 0;
    uint32_t error = pipes_.DefaultTimeout(name, milliseconds);
    reply.Start<PipeReply>(Op::PipeWaitNamed).count = milliseconds;
    return reply.Fail(error);
  }
  Defer(request, reply, [&](const PipeWaiter &to) { pipes_.WaitNamed(name, to); });
}

// The cancelled request's answer goes out before the cancel's own.
void PipeService::Cancel(const Request &request, Reply &reply) {
  const auto &body = request.As<PipeCancelRequest>();
  pipes_.Cancel(request.from.fd, body.sequence, body.error);
  SendCompletions();
  reply.Start<PipeReply>(Op::PipeCancel);
}

void PipeService::GetSecurity(const Request &request, Reply &reply) {
  std::vector<uint8_t> acl;
  uint32_t error = pipes_.GetSecurity(EndOf(request), acl);
  reply.Start<PipeReply>(Op::PipeGetSecurity).count = static_cast<uint32_t>(acl.size());
  reply.Append(acl.data(), acl.size());
  reply.Fail(error);
}

void PipeService::SetSecurity(const Request &request, Reply &reply) {
  const auto &body = request.As<PipeRequest>();
  if (body.count != request.size - sizeof(body) || body.count > kMaxPipeSecurityBytes)
    return reply.Fail(ERROR_INVALID_PARAMETER);
  reply.Start<PipeReply>(Op::PipeSetSecurity);
  reply.Fail(pipes_.SetSecurity(EndOf(request), {request.data + sizeof(body), request.data + request.size}));
}

void PipeService::Attach(const Request &request, Reply &reply) {
  const Object *end = EndOf(request);
  if (!end) return reply.Fail(ERROR_INVALID_HANDLE);
  bool server = false;
  const void *instance = pipes_.InstanceOf(end, &server);
  if (!instance) return reply.Fail(ERROR_PIPE_NOT_CONNECTED);
  auto &body = reply.Start<PipeAttachReply>(Op::PipeAttach);
  size_t bytes = 0;
  int fd = rings_.Segment(instance, &bytes, &body.generation);
  if (fd < 0) return reply.Fail(ERROR_NOT_ENOUGH_MEMORY);
  body.server = server;
  body.bytes = bytes;
  reply.passFd = fd;
}

}  // namespace

void RegisterPipeService(Daemon &daemon) {
  // Shared by the handlers and hooks, so it lives as long as the daemon.
  auto service = std::make_shared<PipeService>(daemon);
  daemon.objects().SetCloser(ObjectType::Pipe, [service](Object *object) { service->Close(object); });
  daemon.OnDrop([service](int fd) { service->DropChannel(fd); });
  struct Route {
    Op op;
    size_t bodySize;
    void (PipeService::*handler)(const Request &, Reply &);
  };
  const Route routes[] = {
      {Op::OpenIoChannel, sizeof(EmptyRequest), &PipeService::OpenIoChannel},
      {Op::CreatePipe, sizeof(CreatePipeRequest), &PipeService::CreatePipe},
      {Op::OpenPipe, sizeof(OpenPipeRequest), &PipeService::OpenPipe},
      {Op::PipeConnect, sizeof(PipeRequest), &PipeService::Connect},
      {Op::PipeDisconnect, sizeof(PipeRequest), &PipeService::Disconnect},
      {Op::PipeSetMode, sizeof(PipeRequest), &PipeService::SetMode},
      {Op::PipeWaitNamed, sizeof(PipeWaitRequest), &PipeService::WaitNamed},
      {Op::PipeCancel, sizeof(PipeCancelRequest), &PipeService::Cancel},
      {Op::PipeGetSecurity, sizeof(PipeRequest), &PipeService::GetSecurity},
      {Op::PipeSetSecurity, sizeof(PipeRequest), &PipeService::SetSecurity},
      {Op::PipeAttach, sizeof(PipeRequest), &PipeService::Attach},
  };
  for (const Route &route : routes)
    daemon.Register(route.op, route.bodySize, [service, handler = route.handler](const Request &request, Reply &reply) {
      ((*service).*handler)(request, reply);
    });
}

}  // namespace machine
