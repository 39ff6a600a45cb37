// Requests on dispatcher objects and handles: create, open, close, resolve,
// duplicate, open a process by id, and the thread objects of a process's own
// threads.
#include "AccessRights.h"
#include "Daemon.h"

#include <winerror.h>

namespace machine {

namespace {

bool IsNamedType(uint32_t type) {
  return type == static_cast<uint32_t>(ObjectType::Event) || type == static_cast<uint32_t>(ObjectType::Mutex) ||
         type == static_cast<uint32_t>(ObjectType::Semaphore);
}

void AnswerObject(Reply &reply, Op op, uint64_t handle, const HandleTable::Entry &entry, bool existed) {
  auto &body = reply.Start<ObjectReply>(op);
  body.handle = handle;
  body.slot = entry.object->slot;
  body.type = static_cast<uint32_t>(entry.object->type);
  body.existed = existed;
  body.access = entry.access;
}

// Inserts the handle and answers with what it names and grants.
void AnswerNewHandle(ProcessRecord &process, Reply &reply, Op op, Object *object, bool inherit, uint32_t access,
                     bool existed) {
  uint64_t handle = process.handles.Insert(object, inherit, access);
  AnswerObject(reply, op, handle, *process.handles.FindEntry(handle), existed);
}

// The name of a create or open request, checked against its bounds.
bool ReadName(const Request &request, size_t offset, uint32_t units, std::u16string &name, Reply &reply) {
  if (units > kMaxNameUnits) {
    reply.Fail(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  if (!request.Text(offset, units, name)) {
    reply.Fail(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

void CreateObject(Daemon &daemon, const Request &request, Reply &reply) {
  const auto &body = request.As<CreateObjectRequest>();
  ProcessRecord *process = request.from.process.get();
  std::u16string name;
  if (!IsNamedType(body.type)) return reply.Fail(ERROR_INVALID_PARAMETER);
  bool semaphore = body.type == static_cast<uint32_t>(ObjectType::Semaphore);
  if (semaphore && (body.maximumCount == 0 || body.maximumCount > 0x7FFFFFFF || body.initialCount > body.maximumCount))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  if (!ReadName(request, sizeof(body), body.nameUnits, name, reply)) return;
  if (!process) return reply.Fail(ERROR_ACCESS_DENIED);
  auto created = daemon.objects().Create(static_cast<ObjectType>(body.type), body.flags, body.ownerThread, name,
                                         {body.initialCount, body.maximumCount});
  if (!created.object) return reply.Fail(created.error);
  AnswerNewHandle(*process, reply, Op::CreateObject, created.object, body.flags & kInherit,
                  FullAccess(created.object->type), created.existed);
}

void OpenObject(Daemon &daemon, const Request &request, Reply &reply) {
  const auto &body = request.As<OpenObjectRequest>();
  ProcessRecord *process = request.from.process.get();
  std::u16string name;
  if (!IsNamedType(body.type)) return reply.Fail(ERROR_INVALID_PARAMETER);
  if (!ReadName(request, sizeof(body), body.nameUnits, name, reply)) return;
  if (!process) return reply.Fail(ERROR_ACCESS_DENIED);
  if (name.empty()) return reply.Fail(ERROR_INVALID_PARAMETER);
  auto opened = daemon.objects().Open(static_cast<ObjectType>(body.type), name);
  if (!opened.object) return reply.Fail(opened.error);
  AnswerNewHandle(*process, reply, Op::OpenObject, opened.object, body.flags & kInherit,
                  GrantedAccess(opened.object->type, body.access), false);
}

void CloseHandle(Daemon &daemon, const Request &request, Reply &reply) {
  ProcessRecord *process = request.from.process.get();
  if (!process) return reply.Fail(ERROR_ACCESS_DENIED);
  uint64_t handle = request.As<HandleRequest>().handle;
  Object *object = process->handles.Remove(handle);
  if (!object) return reply.Fail(ERROR_INVALID_HANDLE);
  daemon.HandleClosing(*process, handle, object);
  daemon.objects().Release(object);
}

constexpr uint32_t kProcessDupHandle = 0x0040;

// Tells a process that one of its handles was closed by a request it may not
// know of, so that it stops trusting what it cached about its handle values.
// (A value is only handed out again after it was closed, so additions need
// no notice.)
void NoteHandleClosedElsewhere(Daemon &daemon, const ProcessRecord &process) {
  if (process.processObject)
    daemon.arena().Slot(process.processObject->slot)->handleSerial.fetch_add(1, std::memory_order_release);
}

// The running process a handle of the caller names, with the right to
// duplicate its handles; 0 on success, else the Win32 error.
uint32_t DuplicatingProcess(Daemon &daemon, ProcessRecord &caller, uint64_t handle, ProcessRecord *&process) {
  if (handle == kCallerProcess) {
    process = &caller;
    return 0;
  }
  const HandleTable::Entry *entry = caller.handles.FindEntry(handle);
  if (!entry || entry->object->type != ObjectType::Process) return ERROR_INVALID_HANDLE;
  if (!(entry->access & kProcessDupHandle)) return ERROR_ACCESS_DENIED;
  process = daemon.processes().Find(entry->object->processId);
  return process && process->running ? 0 : ERROR_INVALID_HANDLE;
}

// Pipe ends and device files keep per-handle state in their process (I/O
// channels, ring mappings) that a copied value would not have.
bool IsDuplicable(ObjectType type) { return type != ObjectType::Pipe && type != ObjectType::File; }

void DuplicateHandle(Daemon &daemon, const Request &request, Reply &reply) {
  const auto &body = request.As<DuplicateHandleRequest>();
  ProcessRecord *caller = request.from.process.get();
  if (!caller) return reply.Fail(ERROR_ACCESS_DENIED);
  ProcessRecord *source = nullptr, *target = nullptr;
  if (uint32_t error = DuplicatingProcess(daemon, *caller, body.sourceProcess, source)) return reply.Fail(error);
  if (body.targetProcess != 0)
    if (uint32_t error = DuplicatingProcess(daemon, *caller, body.targetProcess, target)) return reply.Fail(error);
  bool itself = body.sourceHandle == kCallerProcess;
  const HandleTable::Entry *entry = itself ? nullptr : source->handles.FindEntry(body.sourceHandle);
  if (!itself && !entry) return reply.Fail(ERROR_INVALID_HANDLE);
  Object *object = itself ? source->processObject : entry->object;
  if (!IsDuplicable(object->type)) return reply.Fail(ERROR_NOT_SUPPORTED);
  uint32_t access = (body.options & kDuplicateSameAccess) ? (itself ? FullAccess(object->type) : entry->access)
                                                          : GrantedAccess(object->type, body.access);
  uint64_t handle = 0;
  if (target) {
    daemon.objects().AddReference(object);
    handle = target->handles.Insert(object, body.flags & kInherit, access);
  }
  if ((body.options & kDuplicateCloseSource) && !itself) {
    daemon.objects().Release(source->handles.Remove(body.sourceHandle));
    // The caller forgets the value itself only when it named its own
    // process by the pseudo handle.
    if (body.sourceProcess != kCallerProcess) NoteHandleClosedElsewhere(daemon, *source);
  }
  if (target) return AnswerObject(reply, Op::DuplicateHandle, handle, *target->handles.FindEntry(handle), false);
  reply.Start<ObjectReply>(Op::DuplicateHandle);
}

// Any running process of the machine, by id; ended ones are gone with their
// process object. A process of the system opens only for the system.
void OpenProcess(Daemon &daemon, const Request &request, Reply &reply) {
  const auto &body = request.As<OpenProcessRequest>();
  ProcessRecord *caller = request.from.process.get();
  if (!caller) return reply.Fail(ERROR_ACCESS_DENIED);
  ProcessRecord *process = body.processId ? daemon.processes().Find(body.processId) : nullptr;
  if (!process || !process->running || !process->processObject) return reply.Fail(ERROR_INVALID_PARAMETER);
  // A system process's DACL grants the system alone.
  if (process->user == MachineUser::System && caller->user != MachineUser::System)
    return reply.Fail(ERROR_ACCESS_DENIED);
  daemon.objects().AddReference(process->processObject);
  AnswerNewHandle(*caller, reply, Op::OpenProcess, process->processObject, body.flags & kInherit,
                  GrantedAccess(ObjectType::Process, body.access), false);
}

void ResolveHandle(Daemon &, const Request &request, Reply &reply) {
  ProcessRecord *process = request.from.process.get();
  if (!process) return reply.Fail(ERROR_ACCESS_DENIED);
  uint64_t handle = request.As<HandleRequest>().handle;
  const HandleTable::Entry *entry = process->handles.FindEntry(handle);
  if (!entry) return reply.Fail(ERROR_INVALID_HANDLE);
  AnswerObject(reply, Op::ResolveHandle, handle, *entry, false);
}

void CreateThread(Daemon &daemon, const Request &request, Reply &reply) {
  ProcessRecord *process = request.from.process.get();
  if (!process) return reply.Fail(ERROR_ACCESS_DENIED);
  auto created = daemon.objects().Create(ObjectType::Thread, 0, 0, u"");
  if (!created.object) return reply.Fail(created.error);
  created.object->processId = process->processId;
  daemon.objects().AddReference(created.object);
  process->runningThreads.insert(created.object);
  AnswerNewHandle(*process, reply, Op::CreateThread, created.object, request.As<CreateThreadRequest>().flags & kInherit,
                  FullAccess(ObjectType::Thread), false);
}

void ThreadExited(Daemon &daemon, const Request &request, Reply &reply) {
  ProcessRecord *process = request.from.process.get();
  if (!process) return reply.Fail(ERROR_ACCESS_DENIED);
  uint32_t slot = request.As<ThreadExitedRequest>().slot;
  for (Object *thread : process->runningThreads)
    if (thread->slot == slot) {
      process->runningThreads.erase(thread);
      daemon.objects().Release(thread);
      return;
    }
  reply.Fail(ERROR_INVALID_HANDLE);
}

}  // namespace

void RegisterObjectService(Daemon &daemon) {
  using namespace std::placeholders;
  daemon.Register(Op::CreateObject, sizeof(CreateObjectRequest), std::bind(CreateObject, std::ref(daemon), _1, _2));
  daemon.Register(Op::OpenObject, sizeof(OpenObjectRequest), std::bind(OpenObject, std::ref(daemon), _1, _2));
  daemon.Register(Op::CloseHandle, sizeof(HandleRequest), std::bind(CloseHandle, std::ref(daemon), _1, _2));
  daemon.Register(Op::ResolveHandle, sizeof(HandleRequest), std::bind(ResolveHandle, std::ref(daemon), _1, _2));
  daemon.Register(Op::DuplicateHandle, sizeof(DuplicateHandleRequest),
                  std::bind(DuplicateHandle, std::ref(daemon), _1, _2));
  daemon.Register(Op::OpenProcess, sizeof(OpenProcessRequest), std::bind(OpenProcess, std::ref(daemon), _1, _2));
  daemon.Register(Op::CreateThread, sizeof(CreateThreadRequest), std::bind(CreateThread, std::ref(daemon), _1, _2));
  daemon.Register(Op::ThreadExited, sizeof(ThreadExitedRequest), std::bind(ThreadExited, std::ref(daemon), _1, _2));
}

}  // namespace machine
