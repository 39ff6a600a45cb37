// Requests on dispatcher objects and handles: create, open, close, resolve,
// and the thread objects of a process's own threads.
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
  ProcessRecord *process = request.from.process;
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
  ProcessRecord *process = request.from.process;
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
  ProcessRecord *process = request.from.process;
  if (!process) return reply.Fail(ERROR_ACCESS_DENIED);
  Object *object = process->handles.Remove(request.As<HandleRequest>().handle);
  if (!object) return reply.Fail(ERROR_INVALID_HANDLE);
  daemon.objects().Release(object);
}

void ResolveHandle(Daemon &, const Request &request, Reply &reply) {
  ProcessRecord *process = request.from.process;
  if (!process) return reply.Fail(ERROR_ACCESS_DENIED);
  uint64_t handle = request.As<HandleRequest>().handle;
  const HandleTable::Entry *entry = process->handles.FindEntry(handle);
  if (!entry) return reply.Fail(ERROR_INVALID_HANDLE);
  AnswerObject(reply, Op::ResolveHandle, handle, *entry, false);
}

void CreateThread(Daemon &daemon, const Request &request, Reply &reply) {
  ProcessRecord *process = request.from.process;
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
  ProcessRecord *process = request.from.process;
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
  daemon.Register(Op::CreateThread, sizeof(CreateThreadRequest), std::bind(CreateThread, std::ref(daemon), _1, _2));
  daemon.Register(Op::ThreadExited, sizeof(ThreadExitedRequest), std::bind(ThreadExited, std::ref(daemon), _1, _2));
}

}  // namespace machine
