#include "DeviceService.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <dlfcn.h>
#include <unistd.h>

#include <kernel/DeviceInterfaces.h>
#include <machine/Futex.h>
#include <machine/StatusMapping.h>
#include <machine/Text.h>
#include <wdm.h>
#include <winerror.h>

namespace machine {

namespace {

// Kernel modules the daemon loads at boot, separated by ':' (test devices).
constexpr char kModulesVariable[] = "TAVRA_KERNEL_MODULES";
constexpr uint32_t kMaxPathUnits = 1024;
constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;

using DriverEntryRoutine = NTSTATUS (*)(PDRIVER_OBJECT, PUNICODE_STRING);

bool IsError(NTSTATUS status) { return static_cast<uint32_t>(status) >= 0xC0000000u; }

UNICODE_STRING Counted(std::u16string &text) {
  auto bytes = static_cast<USHORT>(text.size() * sizeof(WCHAR));
  return {bytes, bytes, text.data()};
}

std::string Hex(const void *pointer) {
  char text[24];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

}  // namespace

struct DeviceService::Module {
  void *library = nullptr;
  DRIVER_OBJECT driver{};
  DRIVER_EXTENSION extension{};
  std::u16string name;
};

// What the I/O manager sets once a request it built has completed to its
// issuer: the point where the result goes back to the caller's block.
class DeviceService::Completion final : public Kernel::UserObject {
 public:
  explicit Completion(IoRequest *request) : request_(request) {
    reference.Event.Header.Type = Kernel::UserEventHeaderType;
    reference.Object = this;
  }
  LONG Set() override {
    Publish(request_);
    return 0;
  }
  void Clear() override {}
  LONG ReadState() override { return 0; }
  void Reference() override {}
  void Dereference() override {}

  Kernel::UserEventReference reference{};

 private:
  IoRequest *request_;
};

// A driver's reference to a program's event: holds the object (and so its
// arena slot) until the last dereference, which may come on any thread.
class DeviceService::EventReference final : public Kernel::UserObject {
 public:
  EventReference(Daemon &daemon, DeviceCounters &counters, Object *object)
      : daemon_(daemon), counters_(counters), object_(object), slot_(daemon.arena().Slot(object->slot)) {
    reference.Event.Header.Type = Kernel::UserEventHeaderType;
    reference.Object = this;
    daemon.objects().AddReference(object);
    ++counters.eventReferences;
  }
  // Never blocks: a store and, when someone sleeps on it, a futex wake.
  LONG Set() override {
    LONG previous = slot_->word.exchange(kSignalled) == kSignalled;
    if (slot_->waiters.load() != 0) FutexWakeAll(&slot_->word);
    return previous;
  }
  void Clear() override { slot_->word.store(0); }
  LONG ReadState() override { return slot_->word.load() == kSignalled; }
  void Reference() override { ++count_; }
  void Dereference() override {
    if (--count_ != 0) return;
    Daemon &daemon = daemon_;
    DeviceCounters &counters = counters_;
    Object *object = object_;
    delete this;
    daemon.Post([&daemon, &counters, object] {
      daemon.objects().Release(object);
      --counters.eventReferences;
    });
  }

  Kernel::UserEventReference reference{};

 private:
  ~EventReference() = default;

  Daemon &daemon_;
  DeviceCounters &counters_;
  Object *object_;
  DispatcherSlot *slot_;
  std::atomic<int> count_{1};
};

struct DeviceService::File {
  Object *object = nullptr;
  PDEVICE_OBJECT device = nullptr;
  std::shared_ptr<DeviceRequestor> requestor;  // the opener's
  FILE_OBJECT fileObject{};
  std::u16string fileName;
  std::u16string path;
  bool synchronous = true;
  bool closing = false;
  size_t outstanding = 0;  // requests not yet retired
  std::deque<IoRequest *> queued;
  std::set<IoRequest *> active;
};

struct DeviceService::IoRequest {
  explicit IoRequest(DeviceService &owner) : service(owner) {}

  DeviceService &service;
  File *file = nullptr;
  std::shared_ptr<DeviceRequestor> requestor;
  IoBlock *block = nullptr;
  uint8_t *blockOutput = nullptr;
  bool notify = false;
  ULONG code = 0;
  std::vector<uint8_t> input;
  std::vector<uint8_t> output;
  IO_STATUS_BLOCK status{};
  // Orders a cancel against the completion that frees the IRP.
  std::recursive_mutex guard;
  PIRP irp = nullptr;
  Completion completion{this};
};

DeviceService::DeviceService(Daemon &daemon) : daemon_(daemon) {
  daemon.objects().SetCloser(ObjectType::File, [this](Object *object) { OnLastClose(object); });
  daemon.processes().OnRundown([this](ProcessRecord *record) { requestors_.erase(record->processId); });
  daemon.OnStart([this] { Start(); });
  daemon.OnStop([this] { Stop(); });
}

DeviceService::~DeviceService() = default;

void DeviceService::Start() {
  loopThread_ = std::this_thread::get_id();
  logPath_ = daemon_.root() + "/Logs/device-io.log";
  const char *modules = std::getenv(kModulesVariable);
  if (modules == nullptr || *modules == '\0') return;
  Kernel::HostOptions options;
  options.clock = Kernel::ClockMode::RealTime;
  host_ = std::make_unique<Kernel::InProcessHost>(options);
  std::stringstream list(modules);
  for (std::string path; std::getline(list, path, ':');)
    if (!path.empty()) LoadModule(path);
}

void DeviceService::Stop() {
  while (!files_.empty()) OnLastClose(files_.begin()->first);
  for (auto &module : modules_)
    if (module->driver.DriverUnload != nullptr) module->driver.DriverUnload(&module->driver);
}

void DeviceService::LoadModule(const std::string &path) {
  auto module = std::make_unique<Module>();
  module->library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto entry = module->library ? reinterpret_cast<DriverEntryRoutine>(dlsym(module->library, "DriverEntry")) : nullptr;
  if (entry == nullptr) {
    std::fprintf(stderr, "emhostd: kernel module %s not loaded: %s\n", path.c_str(), dlerror());
    return;
  }
  std::string base = path.substr(path.find_last_of('/') + 1);
  module->name = u"\\Driver\\" + ToUtf16(base.substr(0, base.find('.')));
  module->driver.Type = 4;
  module->driver.Size = sizeof(DRIVER_OBJECT);
  module->driver.DriverExtension = &module->extension;
  module->driver.DriverName = Counted(module->name);
  module->extension.DriverObject = &module->driver;
  std::u16string service = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + module->name.substr(8);
  UNICODE_STRING registryPath = Counted(service);
  NTSTATUS status = entry(&module->driver, &registryPath);
  char line[64];
  std::snprintf(line, sizeof line, " DriverEntry 0x%08X", static_cast<uint32_t>(status));
  daemon_.recorder().Record(Ring::Irps, "load " + path + line);
  if (!NT_SUCCESS(status)) {
    std::fprintf(stderr, "emhostd: kernel module %s failed to start:%s\n", path.c_str(), line);
    return;
  }
  modules_.push_back(std::move(module));
}

void DeviceService::Log(const std::string &line) {
  std::lock_guard guard(logLock_);
  std::ofstream(logPath_, std::ios::app) << line << '\n';
}

std::shared_ptr<DeviceRequestor> DeviceService::RequestorFor(ProcessRecord *process) {
  auto &requestor = requestors_[process->processId];
  if (!requestor)
    requestor = std::make_shared<DeviceRequestor>(
        process->processId, process->bitness == 32, counters_,
        [this](uint32_t processId, HANDLE handle, ACCESS_MASK access, Kernel::UserEventReference **out) {
          return ResolveEvent(processId, handle, access, out);
        },
        [this](const std::string &line) { Log(line); });
  return requestor;
}

// Handles resolve in the requestor's context, which is the daemon's thread
// while it dispatches that requestor's request; a driver thread has none.
NTSTATUS DeviceService::ResolveEvent(uint32_t processId, HANDLE handle, ACCESS_MASK access,
                                     Kernel::UserEventReference **out) {
  char line[128];
  if (std::this_thread::get_id() != loopThread_) {
    std::snprintf(line, sizeof line, "event reference refused: process %u, handle %s: outside its request", processId,
                  Hex(handle).c_str());
    Log(line);
    return STATUS_INVALID_HANDLE;
  }
  ProcessRecord *process = daemon_.processes().Find(processId);
  const HandleTable::Entry *entry =
      process && process->running ? process->handles.FindEntry(reinterpret_cast<uint64_t>(handle)) : nullptr;
  NTSTATUS status = STATUS_SUCCESS;
  if (entry == nullptr)
    status = STATUS_INVALID_HANDLE;
  else if (entry->object->type != ObjectType::Event)
    status = STATUS_OBJECT_TYPE_MISMATCH;
  else if ((entry->access & access) != access)
    status = STATUS_ACCESS_DENIED;
  if (!NT_SUCCESS(status)) {
    std::snprintf(line, sizeof line, "event reference refused: process %u, handle %s: status 0x%08X", processId,
                  Hex(handle).c_str(), static_cast<uint32_t>(status));
    Log(line);
    return status;
  }
  *out = &(new EventReference(daemon_, counters_, entry->object))->reference;
  return STATUS_SUCCESS;
}

DeviceService::File *DeviceService::FileOf(ProcessRecord *process, uint64_t handle) {
  Object *object = process->handles.Find(handle);
  auto found = object != nullptr ? files_.find(object) : files_.end();
  return found == files_.end() ? nullptr : found->second.get();
}

// Create, cleanup and close complete before the daemon goes on: drivers
// finish them without waiting on user mode.
NTSTATUS DeviceService::SendFileRequest(File &file, UCHAR major) {
  Kernel::RequestorScope scope(file.requestor.get());
  PIRP irp = IoAllocateIrp(file.device->StackSize, FALSE);
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  irp->RequestorMode = UserMode;
  irp->Tail.Overlay.OriginalFileObject = &file.fileObject;
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoSetCompletionRoutine(
      irp,
      [](PDEVICE_OBJECT, PIRP, PVOID context) -> NTSTATUS {
        KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
        return STATUS_MORE_PROCESSING_REQUIRED;
      },
      &done, TRUE, TRUE, TRUE);
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = major;
  next->FileObject = &file.fileObject;
  if (IoCallDriver(file.device, irp) == STATUS_PENDING)
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  NTSTATUS status = irp->IoStatus.Status;
  IoFreeIrp(irp);
  return status;
}

void DeviceService::ListInterfaces(const Request &request, Reply &reply) {
  const auto &body = request.As<ListDeviceInterfacesRequest>();
  std::u16string text;
  uint32_t count = 0;
  for (const Kernel::DeviceInterface &found : Kernel::EnabledDeviceInterfaces()) {
    if (!body.anyCategory && std::memcmp(&found.category, body.category, sizeof body.category) != 0) continue;
    if (sizeof(ListReply) + (text.size() + found.path.size() + 1) * sizeof(char16_t) > kMaxMessage) break;
    text += found.path;
    text.push_back(u'\0');
    ++count;
  }
  reply.Start<ListReply>(Op::ListDeviceInterfaces).count = count;
  reply.Append(text.data(), text.size() * sizeof(char16_t));
}

void DeviceService::Open(const Request &request, Reply &reply) {
  const auto &body = request.As<OpenDeviceRequest>();
  ProcessRecord *process = request.from.process;
  std::u16string path;
  if (body.pathUnits > kMaxPathUnits || !request.Text(sizeof body, body.pathUnits, path))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  if (!process) return reply.Fail(ERROR_ACCESS_DENIED);
  Kernel::DeviceInterface found;
  if (!host_ || !Kernel::FindDeviceInterface(path, found)) return reply.Fail(ERROR_FILE_NOT_FOUND);
  auto created = daemon_.objects().Create(ObjectType::File, 0, 0, u"");
  if (!created.object) return reply.Fail(created.error);

  auto file = std::make_unique<File>();
  file->object = created.object;
  file->device = found.device;
  file->requestor = RequestorFor(process);
  file->synchronous = !(body.flags & kOverlappedIo);
  file->path = found.path;
  file->fileName = found.reference.empty() ? u"" : u"\\" + found.reference;
  FILE_OBJECT &fileObject = file->fileObject;
  fileObject.Type = 5;
  fileObject.Size = sizeof(FILE_OBJECT);
  fileObject.DeviceObject = found.device;
  fileObject.FileName = Counted(file->fileName);
  fileObject.Flags = file->synchronous ? FO_SYNCHRONOUS_IO : 0;
  fileObject.ReadAccess = (body.access & kGenericRead) != 0;
  fileObject.WriteAccess = (body.access & kGenericWrite) != 0;
  NTSTATUS status = SendFileRequest(*file, IRP_MJ_CREATE);
  daemon_.recorder().Record(Ring::Irps, "create " + ToUtf8(found.path) + " by " + std::to_string(process->processId) +
                                            (NT_SUCCESS(status) ? "" : " refused"));
  if (!NT_SUCCESS(status)) {
    daemon_.objects().Release(created.object);
    return reply.Fail(Win32ErrorOfStatus(status));
  }
  files_[created.object] = std::move(file);
  ++counters_.files;
  uint64_t handle = process->handles.Insert(created.object, body.flags & kInherit, body.access);
  auto &out = reply.Start<ObjectReply>(Op::OpenDevice);
  out.handle = handle;
  out.slot = created.object->slot;
  out.type = static_cast<uint32_t>(ObjectType::File);
}

void DeviceService::MapHeap(const Request &request, Reply &reply) {
  const auto &body = request.As<MapSharedHeapRequest>();
  ProcessRecord *process = request.from.process;
  if (!process) return reply.Fail(ERROR_ACCESS_DENIED);
  std::shared_ptr<DeviceRequestor> requestor = RequestorFor(process);
  if (requestor->HasHeap()) return reply.Fail(ERROR_ALREADY_EXISTS);
  int fd = requestor->CreateHeap(body.base, body.bytes);
  if (fd < 0) return reply.Fail(ERROR_INVALID_PARAMETER);
  reply.passFd = fd;
  // The reply goes out before posted work runs.
  daemon_.Post([fd] { close(fd); });
}

void DeviceService::Control(const Request &request, Reply &reply) {
  const auto &body = request.As<DeviceControlRequest>();
  ProcessRecord *process = request.from.process;
  if (!process) return reply.Fail(ERROR_ACCESS_DENIED);
  File *file = FileOf(process, body.handle);
  if (file == nullptr) return reply.Fail(ERROR_INVALID_HANDLE);
  std::shared_ptr<DeviceRequestor> requestor = RequestorFor(process);
  uint64_t bytes = IoBlock::Bytes(body.inputLength, body.outputLength);
  auto *block = body.block % alignof(IoBlock) == 0 && body.block >= kSharedHeapHeaderBytes
                    ? static_cast<IoBlock *>(requestor->HeapRange(body.block, bytes))
                    : nullptr;
  if (block == nullptr) return reply.Fail(ERROR_INVALID_PARAMETER);

  auto *io = new IoRequest(*this);
  io->file = file;
  io->requestor = std::move(requestor);
  io->block = block;
  io->blockOutput = reinterpret_cast<uint8_t *>(block) + IoBlock::OutputOffset(body.inputLength);
  io->notify = body.flags & kNotifyCompletion;
  io->code = body.code;
  const uint8_t *input = reinterpret_cast<const uint8_t *>(block + 1);
  io->input.assign(input, input + body.inputLength);
  io->output.assign(io->blockOutput, io->blockOutput + body.outputLength);
  ++file->outstanding;
  ++counters_.requests;
  if (file->synchronous && (!file->active.empty() || !file->queued.empty()))
    file->queued.push_back(io);
  else
    Dispatch(io);
  RetireCompleted();
}

void DeviceService::Dispatch(IoRequest *io) {
  File &file = *io->file;
  file.active.insert(io);
  Kernel::RequestorScope scope(io->requestor.get());
  PIRP irp = IoBuildDeviceIoControlRequest(
      io->code, file.device, io->input.empty() ? nullptr : io->input.data(), static_cast<ULONG>(io->input.size()),
      io->output.empty() ? nullptr : io->output.data(), static_cast<ULONG>(io->output.size()), FALSE,
      &io->completion.reference.Event, &io->status);
  if (irp == nullptr) {
    io->status.Status = STATUS_INSUFFICIENT_RESOURCES;
    Publish(io);
    return;
  }
  irp->RequestorMode = UserMode;
  irp->Tail.Overlay.OriginalFileObject = &file.fileObject;
  IoGetNextIrpStackLocation(irp)->FileObject = &file.fileObject;
  // Runs before the IRP is freed: from then on a cancel must not touch it.
  IoSetCompletionRoutine(
      irp,
      [](PDEVICE_OBJECT, PIRP, PVOID context) -> NTSTATUS {
        auto *request = static_cast<IoRequest *>(context);
        std::lock_guard guard(request->guard);
        request->irp = nullptr;
        return STATUS_SUCCESS;
      },
      io, TRUE, TRUE, TRUE);
  {
    std::lock_guard guard(io->guard);
    io->irp = irp;
  }
  IoCallDriver(file.device, irp);
}

// Any thread: the output, then the status, then the word the caller waits
// on; the daemon's own bookkeeping follows on its thread.
void DeviceService::Publish(IoRequest *io) {
  NTSTATUS status = io->status.Status;
  uint64_t information = IsError(status) ? 0 : io->status.Information;
  size_t copied = std::min<uint64_t>(information, io->output.size());
  if (copied != 0) std::memcpy(io->blockOutput, io->output.data(), copied);
  io->block->status = status;
  io->block->information = information;
  io->block->state.store(kIoComplete);
  if (io->block->waiters.load() != 0) FutexWakeAll(&io->block->state);
  if (io->notify) {
    SharedHeapHeader *header = io->requestor->HeapHeader();
    header->completions.fetch_add(1);
    if (header->waiters.load() != 0) FutexWakeAll(&header->completions);
  }
  DeviceService &service = io->service;
  if (std::this_thread::get_id() == service.loopThread_) {
    service.completedHere_.push_back(io);
    return;
  }
  service.daemon_.Post([&service, io] {
    service.Retire(io);
    service.RetireCompleted();
  });
}

void DeviceService::RetireCompleted() {
  if (retiring_) return;
  retiring_ = true;
  while (!completedHere_.empty()) {
    IoRequest *io = completedHere_.front();
    completedHere_.erase(completedHere_.begin());
    Retire(io);
  }
  retiring_ = false;
}

void DeviceService::Retire(IoRequest *io) {
  File &file = *io->file;
  file.active.erase(io);
  delete io;
  --counters_.requests;
  --file.outstanding;
  if (file.closing) {
    if (file.outstanding == 0) FinishClose(file);
    return;
  }
  if (file.synchronous && file.active.empty() && !file.queued.empty()) {
    IoRequest *next = file.queued.front();
    file.queued.pop_front();
    Dispatch(next);
  }
}

// Queued requests complete cancelled at once; those out in the driver are
// cancelled through their IRPs, and complete when the driver says so.
void DeviceService::CancelAll(File &file, uint32_t processId) {
  std::deque<IoRequest *> kept;
  for (IoRequest *io : file.queued) {
    if (processId != 0 && io->requestor->ProcessId() != processId) {
      kept.push_back(io);
      continue;
    }
    io->status.Status = STATUS_CANCELLED;
    Publish(io);
  }
  file.queued.swap(kept);
  for (IoRequest *io : std::vector<IoRequest *>(file.active.begin(), file.active.end())) {
    if (processId != 0 && io->requestor->ProcessId() != processId) continue;
    std::lock_guard guard(io->guard);
    if (io->irp != nullptr) IoCancelIrp(io->irp);
  }
}

void DeviceService::Cancel(const Request &request, Reply &reply) {
  ProcessRecord *process = request.from.process;
  if (!process) return reply.Fail(ERROR_ACCESS_DENIED);
  File *file = FileOf(process, request.As<HandleRequest>().handle);
  if (file == nullptr) return reply.Fail(ERROR_INVALID_HANDLE);
  CancelAll(*file, process->processId);
  RetireCompleted();
}

// The last handle went (closed, or its process died): what is queued is
// cancelled, the driver cleans up, and the file closes once its last
// request is back.
void DeviceService::OnLastClose(Object *object) {
  auto found = files_.find(object);
  if (found == files_.end()) return;
  File *file = found->second.get();
  closing_.push_back(std::move(found->second));
  files_.erase(found);
  file->closing = true;
  CancelAll(*file, 0);
  NTSTATUS status = SendFileRequest(*file, IRP_MJ_CLEANUP);
  daemon_.recorder().Record(Ring::Irps, "cleanup " + ToUtf8(file->path) + " " + Hex(&file->fileObject) +
                                            (NT_SUCCESS(status) ? "" : " failed"));
  if (file->outstanding == 0) FinishClose(*file);
  RetireCompleted();
}

void DeviceService::FinishClose(File &file) {
  SendFileRequest(file, IRP_MJ_CLOSE);
  daemon_.recorder().Record(Ring::Irps, "close " + ToUtf8(file.path) + " " + Hex(&file.fileObject));
  --counters_.files;
  std::erase_if(closing_, [&](const std::unique_ptr<File> &entry) { return entry.get() == &file; });
}

void DeviceService::Counts(const Request &, Reply &reply) {
  auto &out = reply.Start<DeviceCountsReply>(Op::DeviceCounts);
  out.files = counters_.files.load();
  out.requests = counters_.requests.load();
  out.eventReferences = counters_.eventReferences.load();
  out.lockedRanges = counters_.lockedRanges.load();
  out.requestors = counters_.requestors.load();
  out.interfaces = static_cast<uint32_t>(Kernel::EnabledDeviceInterfaces().size());
}

void RegisterDeviceService(Daemon &daemon) {
  auto service = std::make_shared<DeviceService>(daemon);
  auto route = [&daemon, service](Op op, size_t bodySize, void (DeviceService::*handler)(const Request &, Reply &)) {
    daemon.Register(op, bodySize,
                    [service, handler](const Request &request, Reply &reply) { (*service.*handler)(request, reply); });
  };
  route(Op::ListDeviceInterfaces, sizeof(ListDeviceInterfacesRequest), &DeviceService::ListInterfaces);
  route(Op::OpenDevice, sizeof(OpenDeviceRequest), &DeviceService::Open);
  route(Op::MapSharedHeap, sizeof(MapSharedHeapRequest), &DeviceService::MapHeap);
  route(Op::DeviceControl, sizeof(DeviceControlRequest), &DeviceService::Control);
  route(Op::CancelDeviceIo, sizeof(HandleRequest), &DeviceService::Cancel);
  route(Op::DeviceCounts, sizeof(EmptyRequest), &DeviceService::Counts);
}

}  // namespace machine
