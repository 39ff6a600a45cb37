#include "DeviceService.h"

#include "AccessRights.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <optional>
#include <utility>

#include <dlfcn.h>
#include <unistd.h>

#include <kernel/CallerBuffers.h>
#include <kernel/DeviceInterfaces.h>
#include <kernel/FileRequest.h>
#include <kernel/Pool.h>
#include <kernel/PropertyFaults.h>
#include <machine/SchedulingLog.h>
#include <machine/QualityOfService.h>
#include <machine/KernelMessages.h>
#include <machine/LatencyProbe.h>
#include <machine/Futex.h>
#include <machine/StatusMapping.h>
#include <machine/Text.h>
#include <wdm.h>
#include <winerror.h>
#include <winioctl.h>

#include "DeviceServiceParts.h"
#include "KernelOptions.h"

namespace machine {

namespace {

// Kernel modules the daemon loads at boot, separated by ':' (test devices).
constexpr char kModulesVariable[] = "TAVRA_KERNEL_MODULES";
constexpr uint32_t kMaxPathUnits = 1024;
constexpr uint32_t kFileReadData = 0x0001;
constexpr uint32_t kFileWriteData = 0x0002;
// 100 ns units from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000;
// A stepped kernel starts at 1 s, so that no reading is 0.
constexpr int64_t kKernelBootTime = 10'000'000;
// How long a stopping daemon waits for drivers to clean up and close.
constexpr auto kStopBound = std::chrono::seconds(10);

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
    slot_->kernelSetAt.store(ProbeNanoseconds(), std::memory_order_relaxed);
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

struct DeviceService::IoRequest {
  explicit IoRequest(DeviceService &owner) : service(owner) {}

  DeviceService &service;
  File *file = nullptr;
  std::shared_ptr<DeviceRequestor> requestor;
  IoBlock *block = nullptr;
  uint8_t *blockOutput = nullptr;
  bool notify = false;
  uint32_t threadId = 0;     // the issuing thread
  uint64_t overlapped = 0;   // the caller's OVERLAPPED, 0 for none
  ULONG code = 0;
  Kernel::CallerBuffers callerBuffers;
  std::vector<uint8_t> input;
  std::vector<uint8_t> output;
  IO_STATUS_BLOCK status{};
  // An overlapped caller hears back once the dispatch routine has returned,
  // so that a request the driver completed at once returns TRUE at once.
  std::optional<ReplyTo> replyTo;
  // Under the service's lock: the dispatch and the completion each hold
  // the request, and so does a canceller while it cancels.
  int holds = 2;
  // Orders a cancel against the completion that frees the IRP.
  std::recursive_mutex guard;
  PIRP irp = nullptr;
  bool cancelRequested = false;  // before the IRP exists
  Completion completion{this};
};

uint32_t DeviceService::IssuingThread(const IoRequest *request) { return request->threadId; }

DeviceService::DeviceService(Daemon &daemon, std::shared_ptr<Registry> registry)
    : daemon_(daemon), registry_(daemon, std::move(registry)) {
  daemon.objects().SetCloser(ObjectType::File, [this](Object *object) { OnLastClose(object); });
  daemon.processes().OnRundown([this](ProcessRecord *record) {
    // A file another process still holds keeps its file open: the dead
    // process's rings go here, what they held cancelled.
    for (const std::shared_ptr<RequestRing> &ring : RingsOf(record->processId, nullptr)) RetireRing(ring, true);
    requestors_.erase(record->processId);
  });
  // What a closing handle's ring holds was posted before the close, and is
  // served as requests already issued on Windows are.
  daemon.OnHandleClose([this](ProcessRecord &process, uint64_t handle, Object *object) {
    if (object->type != ObjectType::File) return;
    auto found = rings_.find({process.processId, handle});
    if (found != rings_.end()) RetireRing(found->second, false);
  });
  daemon.OnDrop([this](int fd) { ++connectionGenerations_[fd]; });
  daemon.OnStart([this] { Start(); });
  daemon.OnStop([this] { Stop(); });
}

DeviceService::~DeviceService() = default;

void DeviceService::Start() {
  logPath_ = daemon_.root() + "/Logs/device-io.log";
  // The clock's mode is the boot's: programs read the clock page from now on.
  stepped_ = ReadMachineConfig(daemon_.root(), nullptr).value_or(MachineConfig{}).kernelStepped;
  ClockPage &page = daemon_.arena().Clock();
  if (stepped_) {
    page.steppedTime.store(kKernelBootTime);
    page.mode = kClockStepped;
  }
  const char *modules = std::getenv(kModulesVariable);
  if (modules == nullptr || *modules == '\0') return;
  Host();
  std::stringstream list(modules);
  for (std::string path; std::getline(list, path, ':');)
    if (!path.empty()) LoadModule(path);
}

Kernel::InProcessHost &DeviceService::Host() {
  if (!host_) {
    // The file was checked at boot; one replaced since and malformed leaves
    // the defaults.
    MachineConfig config = ReadMachineConfig(daemon_.root(), nullptr).value_or(MachineConfig{});
    config.kernelStepped = stepped_;
    // One clock: the kernel counts from the machine's boot, as programs do.
    ClockPage &page = daemon_.arena().Clock();
    Kernel::HostOptions options = KernelOptionsFor(config);
    options.qpcFrequency = page.qpcFrequency;
    options.clockOriginNs = page.bootMonotonicNs;
    options.systemTimeAtOrigin = page.bootRealtimeNs / 100 + kUnixEpochAsFileTime;
    options.clockMirror = &page.steppedTime;
    options.creatorIsKernelThread = false;
    options.traceSink = [&recorder = daemon_.recorder()](const std::string &line) {
      recorder.Record(Ring::Kernel, line);
    };
    host_ = std::make_unique<Kernel::InProcessHost>(options);
    AppendSchedulingLog(daemon_.root(), "kernel: " + host_->RealTimeThreads());
    // Drivers read and write the machine's registry, as programs see it.
    host_->SetRegistry(&registry_);
  }
  return *host_;
}

PnpManager &DeviceService::Pnp() {
  if (!pnp_)
    pnp_ = std::make_unique<PnpManager>(
        Host(), PnpManager::Hooks{
                    [] { return DriverModulePath(); },
                    [this](const std::string &line) { daemon_.recorder().Record(Ring::Irps, line); },
                    [this](PDEVICE_OBJECT pdo) { return FilesOpenOn(pdo); },
                });
  return *pnp_;
}

// Any thread: a file is on the stack when its device is the PDO or one of
// the devices attached above it.
bool DeviceService::FilesOpenOn(PDEVICE_OBJECT pdo) {
  std::lock_guard guard(lock_);
  auto onStack = [pdo](PDEVICE_OBJECT device) {
    for (PDEVICE_OBJECT member = pdo; member != nullptr; member = member->AttachedDevice)
      if (member == device) return true;
    return false;
  };
  for (auto &[object, file] : files_)
    if (onStack(file->device)) return true;
  for (auto &file : closing_)
    if (onStack(file->device)) return true;
  for (const File *file : opening_)
    if (onStack(file->device)) return true;
  return false;
}

// Every Tavra is unplugged, then every file is cleaned up and closed on the
// kernel's threads, the departed devices removed and the driver unloaded;
// the loop has stopped, so what they post (event references, handle
// lookups) runs here while it waits. The boot modules unload last.
void DeviceService::Stop() {
  auto deadline = std::chrono::steady_clock::now() + kStopBound;
  for (;;) {
    Object *open = nullptr;
    bool idle;
    {
      std::lock_guard guard(lock_);
      open = NextToClose();
      idle = files_.empty() && closing_.empty() && opening_.empty();
    }
    bool unplugged = !pnp_ || pnp_->UnplugAll();
    if (open != nullptr)
      OnLastClose(open);
    else if ((idle && unplugged) || std::chrono::steady_clock::now() > deadline)
      break;
    daemon_.RunPostedNow();
    std::unique_lock guard(lock_);
    closed_.wait_for(guard, std::chrono::milliseconds(1));
  }
  for (auto &module : modules_) module->Unload();
}

// Under the lock: an open file that no other file was created relative to
// (a pin before its filter), as a process's rundown would close them.
Object *DeviceService::NextToClose() {
  auto named = [this](Object *object) {
    for (auto &[other, file] : files_)
      if (file->related == object) return true;
    return false;
  };
  for (auto &[object, file] : files_)
    if (!named(object)) return object;
  return files_.empty() ? nullptr : files_.begin()->first;
}

void DeviceService::LoadModule(const std::string &path) {
  auto module = std::make_unique<KernelModule>();
  std::string why;
  NTSTATUS status = module->Load(path, why);
  char line[64];
  std::snprintf(line, sizeof line, " DriverEntry 0x%08X", static_cast<uint32_t>(status));
  daemon_.recorder().Record(Ring::Irps, "load " + path + line);
  if (!NT_SUCCESS(status)) {
    std::fprintf(stderr, "emhostd: kernel module %s not loaded:%s: %s\n", path.c_str(), line, why.c_str());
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

// A handle resolves only for a thread that serves a request of its process
// (a DPC or a driver's own thread has no requestor); the lookup itself runs
// on the loop, which owns the handle tables and the objects.
NTSTATUS DeviceService::ResolveEvent(uint32_t processId, HANDLE handle, ACCESS_MASK access,
                                     Kernel::UserEventReference **out) {
  char line[128];
  Kernel::Requestor *current = Kernel::CurrentRequestor();
  if (current == nullptr || current->ProcessId() != processId) {
    std::snprintf(line, sizeof line, "event reference refused: process %u, handle %s: outside its request", processId,
                  Hex(handle).c_str());
    Log(line);
    return STATUS_INVALID_HANDLE;
  }
  NTSTATUS status = STATUS_SUCCESS;
  daemon_.RunOnLoop([&] {
    ProcessRecord *process = daemon_.processes().Find(processId);
    const HandleTable::Entry *entry =
        process && process->running ? process->handles.FindEntry(reinterpret_cast<uint64_t>(handle)) : nullptr;
    if (entry == nullptr)
      status = STATUS_INVALID_HANDLE;
    else if (entry->object->type != ObjectType::Event)
      status = STATUS_OBJECT_TYPE_MISMATCH;
    else if ((entry->access & access) != access)
      status = STATUS_ACCESS_DENIED;
    else
      *out = &(new EventReference(daemon_, counters_, entry->object))->reference;
  });
  if (!NT_SUCCESS(status)) {
    std::snprintf(line, sizeof line, "event reference refused: process %u, handle %s: status 0x%08X", processId,
                  Hex(handle).c_str(), static_cast<uint32_t>(status));
    Log(line);
  }
  return status;
}

DeviceService::ReplyTo DeviceService::ReplyToOf(const Request &request) {
  const auto &header = request.As<MessageHeader>();
  return {request.from.fd, connectionGenerations_[request.from.fd], header.op, header.sequence};
}

void DeviceService::Answer(const ReplyTo &to, uint32_t error) {
  if (connectionGenerations_[to.fd] != to.connection) return;
  Reply reply;
  reply.Start<ReplyHeader>(static_cast<Op>(to.op));
  if (error != 0) reply.Fail(error);
  daemon_.Send(to.fd, to.op, to.sequence, reply);
}

DeviceService::File *DeviceService::FileOf(ProcessRecord *process, uint64_t handle) {
  Object *object = process->handles.Find(handle);
  std::lock_guard guard(lock_);
  auto found = object != nullptr ? files_.find(object) : files_.end();
  return found == files_.end() ? nullptr : found->second.get();
}

// A kernel worker thread: waits for the driver as long as it takes.
NTSTATUS DeviceService::SendFileRequest(File &file, UCHAR major) {
  Kernel::RequestorScope scope(file.requestor.get());
  return Kernel::SendFileRequest(file.device, &file.fileObject, major);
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

// The create goes to a kernel worker; the answer follows from the loop once
// the driver has decided.
void DeviceService::Open(const Request &request, Reply &reply) {
  const auto &body = request.As<OpenDeviceRequest>();
  ProcessRecord *process = request.from.process.get();
  std::u16string path;
  if (body.pathUnits > kMaxPathUnits || !request.Text(sizeof body, body.pathUnits, path))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  if (!process) return reply.Fail(ERROR_ACCESS_DENIED);
  Kernel::DeviceInterface found;
  if (!host_ || !Kernel::FindDeviceInterface(path, found)) return reply.Fail(ERROR_FILE_NOT_FOUND);
  auto file = std::make_unique<File>();
  // As on Windows, the file names the interface's device and its requests
  // go to the top of that device's stack (a function driver above a PDO).
  file->device = IoGetAttachedDevice(found.device);
  file->fileObject.DeviceObject = found.device;
  file->path = found.path;
  file->fileName = found.reference.empty() ? u"" : u"\\" + found.reference;
  file->fileObject.FileName = Counted(file->fileName);
  file->qualityOfService = body.qualityOfService;
  StartOpen(request, reply, std::move(file), body.access, body.flags);
}

// A create relative to an open file of the caller (KsCreatePin's): the new
// file goes to the same device with the related FILE_OBJECT and the name's
// bytes as they came. It holds the related file's object, as a FILE_OBJECT
// holds its RelatedFileObject on Windows, so that the related file is
// cleaned up and closed only after it.
void DeviceService::OpenRelated(const Request &request, Reply &reply) {
  const auto &body = request.As<OpenRelatedDeviceRequest>();
  ProcessRecord *process = request.from.process.get();
  if (body.nameBytes > kMaxRelatedNameBytes || request.size - sizeof body != body.nameBytes)
    return reply.Fail(ERROR_INVALID_PARAMETER);
  if (!process) return reply.Fail(ERROR_ACCESS_DENIED);
  File *related = FileOf(process, body.related);
  if (related == nullptr) return reply.Fail(ERROR_INVALID_HANDLE);
  auto file = std::make_unique<File>();
  file->device = related->device;
  file->fileObject.DeviceObject = related->fileObject.DeviceObject;
  file->fileObject.RelatedFileObject = &related->fileObject;
  file->related = related->object;
  file->path = related->path + u" (related)";
  file->fileName.resize((body.nameBytes + 1) / sizeof(char16_t));
  if (body.nameBytes != 0) std::memcpy(file->fileName.data(), request.data + sizeof body, body.nameBytes);
  auto bytes = static_cast<USHORT>(body.nameBytes);
  file->fileObject.FileName = {bytes, bytes, file->fileName.data()};
  daemon_.objects().AddReference(file->related);
  StartOpen(request, reply, std::move(file), body.access, body.flags);
}

// Loop thread: the file object, its FILE_OBJECT's flags and rights, and the
// create sent from a kernel worker.
void DeviceService::StartOpen(const Request &request, Reply &reply, std::unique_ptr<File> file, uint32_t desired,
                              uint32_t flags) {
  ProcessRecord *process = request.from.process.get();
  auto created = daemon_.objects().Create(ObjectType::File, 0, 0, u"");
  if (!created.object) {
    ReleaseRelated(*file);
    return reply.Fail(created.error);
  }
  file->object = created.object;
  file->requestor = RequestorFor(process);
  file->synchronous = !(flags & kOverlappedIo);
  FILE_OBJECT &fileObject = file->fileObject;
  fileObject.Type = 5;
  fileObject.Size = sizeof(FILE_OBJECT);
  fileObject.Flags = file->synchronous ? FO_SYNCHRONOUS_IO : 0;
  uint32_t access = GrantedAccess(ObjectType::File, desired);
  fileObject.ReadAccess = (access & kFileReadData) != 0;
  fileObject.WriteAccess = (access & kFileWriteData) != 0;

  reply.deferred = true;
  ReplyTo to = ReplyToOf(request);
  uint32_t processId = process->processId;
  bool inherit = flags & kInherit;
  // The FILE_OBJECT's address is the driver's name for the file: the File
  // is never moved, only handed on (to the worker, then back to the loop).
  // It counts as open on its stack from here (fault fix: a departed
  // device's REMOVE_DEVICE, sent while a create was still on its way to
  // the driver, deleted the device the create then reached).
  {
    std::lock_guard guard(lock_);
    opening_.insert(file.get());
  }
  host_->QueueWork([this, opening = file.release(), processId, to, access, inherit] {
    NTSTATUS status = SendFileRequest(*opening, IRP_MJ_CREATE);
    daemon_.recorder().Record(Ring::Irps, "create " + ToUtf8(opening->path) + " by " + std::to_string(processId) +
                                              ", " + QualityOfServiceText(opening->qualityOfService) +
                                              (NT_SUCCESS(status) ? "" : " refused"));
    daemon_.Post([this, opening, processId, to, access, inherit, status] {
      FinishOpen(std::unique_ptr<File>(opening), processId, to, status, access, inherit);
    });
  });
}

// Loop thread: a file's hold on the file it was created relative to.
void DeviceService::ReleaseRelated(File &file) {
  if (file.related == nullptr) return;
  daemon_.objects().Release(file.related);
  file.related = nullptr;
}

// Loop thread. A caller that went away meanwhile (its process died, its
// channel closed) gets no handle: the file is cleaned up and closed.
void DeviceService::FinishOpen(std::unique_ptr<File> file, uint32_t processId, ReplyTo to, NTSTATUS status,
                               uint32_t access, bool inherit) {
  Object *object = file->object;
  {
    std::lock_guard guard(lock_);
    opening_.erase(file.get());
    if (NT_SUCCESS(status)) files_[object] = std::move(file);
  }
  if (!NT_SUCCESS(status)) {
    daemon_.objects().Release(object);
    ReleaseRelated(*file);
    // A departed device may have waited for this create.
    if (pnp_) pnp_->FilesChanged();
    return Answer(to, Win32ErrorOfStatus(status));
  }
  ++counters_.files;
  ProcessRecord *process = daemon_.processes().Find(processId);
  if (process == nullptr || !process->running || connectionGenerations_[to.fd] != to.connection) {
    daemon_.objects().Release(object);
    return;
  }
  uint64_t handle = process->handles.Insert(object, inherit, access);
  Reply reply;
  auto &out = reply.Start<ObjectReply>(Op::OpenDevice);
  out.handle = handle;
  out.slot = object->slot;
  out.type = static_cast<uint32_t>(ObjectType::File);
  out.access = access;
  daemon_.Send(to.fd, to.op, to.sequence, reply);
}

void DeviceService::MapHeap(const Request &request, Reply &reply) {
  const auto &body = request.As<MapSharedHeapRequest>();
  ProcessRecord *process = request.from.process.get();
  if (!process) return reply.Fail(ERROR_ACCESS_DENIED);
  std::shared_ptr<DeviceRequestor> requestor = RequestorFor(process);
  if (requestor->HasHeap()) return reply.Fail(ERROR_ALREADY_EXISTS);
  int fd = requestor->CreateHeap(body.base, body.bytes);
  if (fd < 0) return reply.Fail(ERROR_INVALID_PARAMETER);
  reply.passFd = fd;
  // The reply goes out before posted work runs.
  daemon_.Post([fd] { close(fd); });
}

// The loop checks and copies; a kernel worker calls the driver. A
// synchronous caller hears "accepted" at once and waits on its block.
void DeviceService::Control(const Request &request, Reply &reply) {
  const auto &body = request.As<DeviceControlRequest>();
  ProcessRecord *process = request.from.process.get();
  if (!process) return reply.Fail(ERROR_ACCESS_DENIED);
  File *file = FileOf(process, body.handle);
  if (file == nullptr) return reply.Fail(ERROR_INVALID_HANDLE);
  if (!AccessAllows(process->handles.FindEntry(body.handle)->access, body.code))
    return reply.Fail(ERROR_ACCESS_DENIED);
  std::shared_ptr<DeviceRequestor> requestor = RequestorFor(process);
  RequestFields fields{body.block,    body.code,       body.inputLength,  body.outputLength,
                       body.threadId, body.overlapped, body.inputAddress, body.outputAddress};
  IoBlock *block = BlockOf(*requestor, fields);
  if (block == nullptr) return reply.Fail(ERROR_INVALID_PARAMETER);
  // Requests a ring holds were posted before this one.
  DrainRings(process->processId, file);
  IoRequest *io = MakeRequest(*file, std::move(requestor), block, fields, body.flags & kNotifyCompletion);
  if (!file->synchronous) {
    io->replyTo = ReplyToOf(request);
    reply.deferred = true;
  }
  if (Queue(io)) host_->QueueWork([this, io] { Dispatch(io); });
}

// The code's access bits: FILE_READ_ACCESS needs FILE_READ_DATA granted,
// FILE_WRITE_ACCESS FILE_WRITE_DATA, as the I/O manager checks.
bool DeviceService::AccessAllows(uint32_t access, uint32_t code) {
  uint32_t required = (code >> 14) & (kFileReadData | kFileWriteData);
  return (access & required) == required;
}

IoBlock *DeviceService::BlockOf(DeviceRequestor &requestor, const RequestFields &fields) {
  uint64_t bytes = IoBlock::Bytes(fields.inputLength, fields.outputLength);
  return fields.block % alignof(IoBlock) == 0 && fields.block >= kSharedHeapHeaderBytes
             ? static_cast<IoBlock *>(requestor.HeapRange(fields.block, bytes))
             : nullptr;
}

// Both buffers are copied out of the block here, once: the program may
// change the block at any time, the driver sees what was read now.
DeviceService::IoRequest *DeviceService::MakeRequest(File &file, std::shared_ptr<DeviceRequestor> requestor,
                                                     IoBlock *block, const RequestFields &fields, bool notify) {
  auto *io = new IoRequest(*this);
  io->file = &file;
  io->requestor = std::move(requestor);
  io->block = block;
  io->blockOutput = reinterpret_cast<uint8_t *>(block) + IoBlock::OutputOffset(fields.inputLength);
  io->notify = notify;
  io->threadId = fields.threadId;
  io->overlapped = fields.overlapped;
  io->code = fields.code;
  io->callerBuffers = {fields.inputAddress, fields.outputAddress};
  io->requestor->BeforeReadingBlock();
  const uint8_t *input = reinterpret_cast<const uint8_t *>(block + 1);
  io->input.assign(input, input + fields.inputLength);
  io->output.assign(io->blockOutput, io->blockOutput + fields.outputLength);
  return io;
}

bool DeviceService::Queue(IoRequest *io) {
  File &file = *io->file;
  std::lock_guard guard(lock_);
  ++file.outstanding;
  ++counters_.requests;
  bool dispatchNow = !file.synchronous || (file.active.empty() && file.queued.empty());
  if (dispatchNow) {
    file.active.insert(io);
    ++file.dispatching;
  } else
    file.queued.push_back(io);
  return dispatchNow;
}

void DeviceService::CompleteBlock(DeviceRequestor &requestor, IoBlock *block, NTSTATUS status) {
  block->status = status;
  block->information = 0;
  requestor.CompletionWritten();
  block->state.store(kIoComplete);
  if (block->waiters.load() != 0) FutexWakeAll(&block->state);
}

// A kernel worker thread, in the requestor's context.
void DeviceService::Dispatch(IoRequest *io) {
  File &file = *io->file;
  RecordKsRequest(*io);
  io->block->dispatchedAt = ProbeNanoseconds();
  {
    Kernel::RequestorScope scope(io->requestor.get());
    PIRP irp = IoBuildDeviceIoControlRequest(
        io->code, file.device, io->input.empty() ? nullptr : io->input.data(), static_cast<ULONG>(io->input.size()),
        io->output.empty() ? nullptr : io->output.data(), static_cast<ULONG>(io->output.size()), FALSE,
        &io->completion.reference.Event, &io->status);
    if (irp == nullptr) {
      io->status.Status = STATUS_INSUFFICIENT_RESOURCES;
      Publish(io);
    } else {
      irp->RequestorMode = UserMode;
      irp->Tail.Overlay.OriginalFileObject = &file.fileObject;
      IoGetNextIrpStackLocation(irp)->FileObject = &file.fileObject;
      Kernel::SetCallerBuffers(irp, io->callerBuffers);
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
        // A cancel that came before the IRP existed marks it cancelled; the
        // driver sees Irp->Cancel when it would pend it.
        std::lock_guard guard(io->guard);
        io->irp = irp;
        if (io->cancelRequested) IoCancelIrp(irp);
      }
      IoCallDriver(file.device, irp);
    }
  }
  bool cleanup;
  {
    std::lock_guard guard(lock_);
    cleanup = --file.dispatching == 0 && file.closing;
  }
  if (cleanup) host_->QueueWork([this, held = &file] { Cleanup(held); });
  if (io->replyTo) {
    ReplyTo to = *io->replyTo;
    daemon_.Post([this, to] { Answer(to, 0); });
  }
  Release(io);
}

// Any thread: the output, then the status, then the word the caller waits
// on. Warnings are results too: their bytes come back.
void DeviceService::Publish(IoRequest *io) {
  NTSTATUS status = io->status.Status;
  uint64_t information = IsError(status) ? 0 : io->status.Information;
  size_t copied = std::min<uint64_t>(information, io->output.size());
  if (copied != 0) std::memcpy(io->blockOutput, io->output.data(), copied);
  io->block->status = status;
  io->block->information = information;
  io->requestor->CompletionWritten();
  io->block->state.store(kIoComplete);
  if (io->block->waiters.load() != 0) FutexWakeAll(&io->block->state);
  if (io->notify) {
    SharedHeapHeader *header = io->requestor->HeapHeader();
    header->completions.fetch_add(1);
    if (header->waiters.load() != 0) FutexWakeAll(&header->completions);
  }
  io->service.Release(io);
}

void DeviceService::Release(IoRequest *io) {
  File &file = *io->file;
  IoRequest *next = nullptr;
  bool close = false;
  {
    std::lock_guard guard(lock_);
    if (--io->holds != 0) return;
    file.active.erase(io);
    --counters_.requests;
    --file.outstanding;
    if (file.closing) {
      close = file.cleanedUp && file.outstanding == 0 && !file.closeSent;
      file.closeSent = file.closeSent || close;
    } else if (file.synchronous && file.active.empty() && !file.queued.empty()) {
      next = file.queued.front();
      file.queued.pop_front();
      file.active.insert(next);
      ++file.dispatching;
    }
  }
  delete io;
  if (next != nullptr) host_->QueueWork([this, next] { Dispatch(next); });
  if (close) host_->QueueWork([this, &file] { FinishClose(&file); });
}

// Matching queued requests complete cancelled at once; those out in the
// driver are cancelled through their IRPs, and complete when the driver says
// so. The driver runs without the lock.
size_t DeviceService::CancelMatching(File &file, const CancelSelector &selector) {
  auto matches = [&](const IoRequest *io) {
    return (selector.processId == 0 || io->requestor->ProcessId() == selector.processId) &&
           (selector.threadId == 0 || io->threadId == selector.threadId) &&
           (selector.overlapped == 0 || io->overlapped == selector.overlapped);
  };
  std::deque<IoRequest *> dropped;
  std::vector<IoRequest *> active;
  {
    std::lock_guard guard(lock_);
    std::deque<IoRequest *> kept;
    for (IoRequest *io : file.queued) (matches(io) ? dropped : kept).push_back(io);
    file.queued.swap(kept);
    for (IoRequest *io : file.active) {
      if (!matches(io)) continue;
      ++io->holds;
      active.push_back(io);
    }
  }
  for (IoRequest *io : dropped) {
    io->status.Status = STATUS_CANCELLED;
    Publish(io);
    Release(io);  // the dispatch it never had
  }
  for (IoRequest *io : active) {
    {
      std::lock_guard guard(io->guard);
      if (io->irp != nullptr)
        IoCancelIrp(io->irp);
      else
        io->cancelRequested = true;
    }
    Release(io);
  }
  return dropped.size() + active.size();
}

// CancelIo (the calling thread's requests), CancelIoEx (any thread's of
// the process, all or the one of an OVERLAPPED) and a thread's end (the
// thread's requests on every file the process has open).
void DeviceService::Cancel(const Request &request, Reply &reply) {
  const auto &body = request.As<CancelDeviceIoRequest>();
  ProcessRecord *process = request.from.process.get();
  if (!process) return reply.Fail(ERROR_ACCESS_DENIED);
  CancelSelector selector{process->processId, body.threadId, body.overlapped};
  size_t cancelled = 0;
  // What the process's rings hold was posted before the cancel: it is
  // queued (or dispatched) first, so the cancel reaches it.
  if (body.handle == kEveryDeviceFile) DrainRings(process->processId, nullptr);
  if (body.handle == kEveryDeviceFile) {
    for (const auto &[handle, entry] : process->handles.entries())
      if (File *file = entry.object->type == ObjectType::File ? FileOf(process, handle) : nullptr)
        cancelled += CancelMatching(*file, selector);
  } else {
    File *file = FileOf(process, body.handle);
    if (file == nullptr) return reply.Fail(ERROR_INVALID_HANDLE);
    DrainRings(process->processId, file);
    cancelled = CancelMatching(*file, selector);
  }
  if (cancelled == 0) reply.Fail(ERROR_NOT_FOUND);
}

// The last handle went (closed, or its process died): what is queued is
// cancelled, the driver cleans up on a kernel worker, and the file closes
// once its last request is back.
void DeviceService::OnLastClose(Object *object) {
  File *file;
  {
    std::lock_guard guard(lock_);
    auto found = files_.find(object);
    if (found == files_.end()) return;
    file = found->second.get();
  }
  // What its rings hold completes cancelled, as what is queued does.
  for (const std::shared_ptr<RequestRing> &ring : RingsOf(0, file)) RetireRing(ring, true);
  {
    std::lock_guard guard(lock_);
    auto found = files_.find(object);
    if (found == files_.end()) return;
    file = found->second.get();
    closing_.push_back(std::move(found->second));
    files_.erase(found);
    file->closing = true;
    // Held as a dispatch is while its requests are cancelled: the last
    // dispatch returning meanwhile must not clean the file up and close it
    // under the cancel.
    ++file->dispatching;
  }
  CancelMatching(*file, {});
  bool cleanupNow;
  {
    std::lock_guard guard(lock_);
    cleanupNow = --file->dispatching == 0;
  }
  if (host_ && cleanupNow) host_->QueueWork([this, file] { Cleanup(file); });
}

void DeviceService::Cleanup(File *file) {
  NTSTATUS status = SendFileRequest(*file, IRP_MJ_CLEANUP);
  daemon_.recorder().Record(Ring::Irps, "cleanup " + ToUtf8(file->path) + " " + Hex(&file->fileObject) +
                                            (NT_SUCCESS(status) ? "" : " failed"));
  bool close;
  {
    std::lock_guard guard(lock_);
    file->cleanedUp = true;
    close = file->outstanding == 0 && !file->closeSent;
    file->closeSent = file->closeSent || close;
  }
  if (close) FinishClose(file);
}

void DeviceService::FinishClose(File *file) {
  SendFileRequest(*file, IRP_MJ_CLOSE);
  daemon_.recorder().Record(Ring::Irps, "close " + ToUtf8(file->path) + " " + Hex(&file->fileObject));
  --counters_.files;
  if (Object *related = file->related) daemon_.Post([this, related] { daemon_.objects().Release(related); });
  // The PnP manager hears of the close before the file leaves the closing
  // list: once that list is empty the daemon's stop may end and the service
  // go, so nothing of it may be touched after the lock.
  std::lock_guard guard(lock_);
  std::erase_if(closing_, [&](const std::unique_ptr<File> &entry) { return entry.get() == file; });
  if (pnp_) pnp_->FilesChanged();
  closed_.notify_all();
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

// Kernel-streaming requests go into the IRP ring with their file object (as
// the create and close lines name it), set and id.
void DeviceService::RecordKsRequest(const IoRequest &io) {
  const char *name = io.code == IOCTL_KS_PROPERTY       ? "property"
                     : io.code == IOCTL_KS_ENABLE_EVENT  ? "enable event"
                     : io.code == IOCTL_KS_DISABLE_EVENT ? "disable event"
                     : (io.code >> 16) == FILE_DEVICE_KS ? "request"
                                                         : nullptr;
  if (name == nullptr) return;
  char line[200];
  int length = std::snprintf(line, sizeof line, "ks %s 0x%08X by %u on %s", name, io.code, io.requestor->ProcessId(),
                             Hex(&io.file->fileObject).c_str());
  if (io.input.size() >= sizeof(GUID) + 2 * sizeof(ULONG)) {
    GUID set;
    ULONG id, flags;
    std::memcpy(&set, io.input.data(), sizeof set);
    std::memcpy(&id, io.input.data() + sizeof set, sizeof id);
    std::memcpy(&flags, io.input.data() + sizeof set + sizeof id, sizeof flags);
    std::snprintf(line + length, sizeof line - length, ": {%08X-%04X-%04X-...} id %u flags 0x%X", set.Data1, set.Data2,
                  set.Data3, id, flags);
  }
  daemon_.recorder().Record(Ring::Irps, line);
}

PnpManager::Done DeviceService::AnswerLater(const Request &request, Reply &reply) {
  reply.deferred = true;
  ReplyTo to = ReplyToOf(request);
  return [this, to](uint32_t error, NTSTATUS status) {
    daemon_.Post([this, to, error, status] {
      if (connectionGenerations_[to.fd] != to.connection) return;
      Reply answer;
      answer.Start<PnpReply>(static_cast<Op>(to.op)).status = status;
      if (error != 0) answer.Fail(error);
      daemon_.Send(to.fd, to.op, to.sequence, answer);
    });
  };
}

void DeviceService::PlugTavra(const Request &request, Reply &reply) {
  const auto &body = request.As<PlugTavraRequest>();
  if (body.port < 1 || body.port > kMaxTavraPort || !PnpManager::Accepts(body.variant))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  Pnp().Plug(body.port, body.variant, AnswerLater(request, reply));
}

void DeviceService::Pnp(const Request &request, Reply &reply) {
  const auto &body = request.As<PnpRequest>();
  auto action = static_cast<PnpAction>(body.action);
  if (body.port < 1 || body.port > kMaxTavraPort || body.action < static_cast<uint32_t>(PnpAction::Unplug) ||
      body.action > static_cast<uint32_t>(PnpAction::CancelledDisable))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  Pnp().Run(body.port, action, AnswerLater(request, reply));
}

void DeviceService::Power(const Request &request, Reply &reply) {
  Pnp().SetPower(request.As<PowerRequest>().sleep != 0, AnswerLater(request, reply));
}

// A step runs the kernel's timeline, whose entries may wait on driver work:
// it goes to a kernel worker and is answered from there.
void DeviceService::StepKernel(const Request &request, Reply &reply) {
  const auto &body = request.As<StepKernelRequest>();
  if (body.units < 0) return reply.Fail(ERROR_INVALID_PARAMETER);
  if (body.units != 0 && !stepped_) return reply.Fail(ERROR_INVALID_FUNCTION);
  Kernel::InProcessHost &host = Host();
  reply.deferred = true;
  ReplyTo to = ReplyToOf(request);
  int64_t units = body.units;
  host.QueueWork([this, &host, to, units] {
    if (units != 0) host.StepBy(units);
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
    LONGLONG now = static_cast<LONGLONG>(KeQueryInterruptTime());
    daemon_.Post([this, to, counter, frequency, now, stepped = host.Stepped()] {
      if (connectionGenerations_[to.fd] != to.connection) return;
      Reply answer;
      auto &out = answer.Start<KernelClockReply>(static_cast<Op>(to.op));
      out.interruptTime = now;
      out.performanceCounter = counter.QuadPart;
      out.performanceFrequency = frequency.QuadPart;
      out.stepped = stepped;
      out.running = 1;
      daemon_.Send(to.fd, to.op, to.sequence, answer);
    });
  });
}

void DeviceService::KernelState(const Request &, Reply &reply) {
  auto &out = reply.Start<KernelStateReply>(Op::KernelState);
  if (!host_) return;
  std::string text;
  for (auto &[tag, usage] : host_->GetPool().Usage()) {
    if (usage.liveBlocks == 0) continue;
    out.poolBlocks += usage.liveBlocks;
    out.poolBytes += usage.liveBytes;
    text += "pool " + Kernel::PoolTagText(tag) + " " + std::to_string(usage.liveBlocks) + " " +
            std::to_string(usage.liveBytes) + "\n";
  }
  for (const auto &report : host_->GetVerifier().Reports()) {
    ++out.verifierReports;
    text += std::string("verifier ") + Kernel::VerifierRuleName(report.rule) + ": " + report.text + "\n";
  }
  out.tavras = pnp_ ? pnp_->Plugged() : 0;
  out.driverLoaded = pnp_ && pnp_->DriverLoaded();
  size_t room = kMaxMessage - sizeof(KernelStateReply);
  if (text.size() > room) text.resize(room);
  out.textBytes = static_cast<uint32_t>(text.size());
  reply.Append(text.data(), text.size());
}

// The request comes from outside: DecodeTavraControl checks its sizes
// against what arrived and its values before the PnP manager sees it; a
// refusal is answered at once and its reason recorded.
void DeviceService::TavraControl(const Request &request, Reply &reply) {
  TavraCommand command;
  std::string why;
  if (uint32_t error = DecodeTavraControl(request.data, request.size, command, why)) {
    daemon_.recorder().Record(Ring::Irps, "tavra control refused: " + why);
    return reply.Fail(error);
  }
  reply.deferred = true;
  ReplyTo to = ReplyToOf(request);
  Pnp().Control(std::move(command), [this, to](uint32_t error, PnpManager::TavraAnswer found) {
    daemon_.Post([this, to, error, found = std::move(found)] {
      if (connectionGenerations_[to.fd] != to.connection) return;
      Reply answer;
      auto &out = answer.Start<TavraControlReply>(static_cast<Op>(to.op));
      out.count = found.count;
      out.total = found.total;
      answer.Append(found.items.data(), found.items.size());
      if (error != 0) answer.Fail(error);
      daemon_.Send(to.fd, to.op, to.sequence, answer);
    });
  });
}

// Tests and tools plan faults; programs do not. The rules come from
// outside: each is checked against what arrived before the kernel sees it.
void DeviceService::PlanPropertyFaults(const Request &request, Reply &reply) {
  const auto &body = request.As<PlanPropertyFaultsRequest>();
  if (request.from.kind != PeerKind::Tool) return reply.Fail(ERROR_ACCESS_DENIED);
  if (body.ruleCount > kMaxPropertyFaultRules) return reply.Fail(ERROR_INVALID_PARAMETER);
  std::vector<Kernel::Ks::PropertyFault> plan;
  size_t at = sizeof(body);
  for (uint32_t i = 0; i < body.ruleCount; ++i) {
    PropertyFaultRule rule;
    if (request.size - at < sizeof(rule)) return reply.Fail(ERROR_INVALID_PARAMETER);
    std::memcpy(&rule, request.data + at, sizeof(rule));
    at += sizeof(rule);
    if (rule.flags > 2 /* get 1, set 2, either 0 */ || rule.answerBytes > kMaxPropertyFaultAnswer || request.size - at < rule.answerBytes)
      return reply.Fail(ERROR_INVALID_PARAMETER);
    Kernel::Ks::PropertyFault &fault = plan.emplace_back();
    std::memcpy(&fault.set, rule.set, sizeof(fault.set));
    fault.id = rule.id;
    fault.flags = rule.flags;
    fault.after = rule.after;
    fault.times = rule.times;
    fault.status = rule.status;
    fault.answer.assign(request.data + at, request.data + at + rule.answerBytes);
    at += rule.answerBytes;
  }
  if (at != request.size) return reply.Fail(ERROR_INVALID_PARAMETER);
  daemon_.recorder().Record(Ring::Irps, "property fault plan: " + std::to_string(plan.size()) + " rules");
  Kernel::Ks::PlanPropertyFaults(std::move(plan));
}

// The node goes back from the PnP manager's strand through the loop.
void DeviceService::DescribeDeviceNode(const Request &request, Reply &reply) {
  const auto &body = request.As<DescribeDeviceNodeRequest>();
  std::u16string text;
  if (body.query > static_cast<uint32_t>(DeviceNodeQuery::ByInstanceId) || body.textUnits > kMaxDeviceTreeTextUnits ||
      !request.Text(sizeof body, body.textUnits, text))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  reply.deferred = true;
  ReplyTo to = ReplyToOf(request);
  Pnp().DescribeNode(static_cast<DeviceNodeQuery>(body.query), std::move(text),
                     [this, to](uint32_t error, PnpManager::DeviceNode node) {
                       daemon_.Post([this, to, error, node = std::move(node)] {
                         if (connectionGenerations_[to.fd] != to.connection) return;
                         auto multi = [](const std::vector<std::u16string> &ids) {
                           std::u16string text;
                           for (const std::u16string &id : ids) text += id + u'\0';
                           return text + u'\0';
                         };
                         const std::u16string hardware = multi(node.hardwareIds), compatible = multi(node.compatibleIds);
                         Reply answer;
                         auto &out = answer.Start<DeviceNodeReply>(static_cast<Op>(to.op));
                         out.instanceUnits = static_cast<uint32_t>(node.instanceId.size());
                         out.hardwareIdUnits = static_cast<uint32_t>(hardware.size());
                         out.compatibleIdUnits = static_cast<uint32_t>(compatible.size());
                         out.serviceUnits = static_cast<uint32_t>(node.service.size());
                         for (const std::u16string *part : {&node.instanceId, &hardware, &compatible, &node.service})
                           answer.Append(part->data(), part->size() * sizeof(char16_t));
                         if (error != 0) answer.Fail(error);
                         daemon_.Send(to.fd, to.op, to.sequence, answer);
                       });
                     });
}

void DeviceService::BindDeviceDriver(const Request &request, Reply &reply) {
  const auto &body = request.As<BindDeviceDriverRequest>();
  std::u16string id, service;
  if (body.target > static_cast<uint32_t>(DeviceBindTarget::HardwareId) || body.textUnits > kMaxDeviceTreeTextUnits ||
      body.serviceUnits > kMaxDeviceTreeTextUnits ||
      !request.Texts(sizeof body, body.textUnits, id, body.serviceUnits, service))
    return reply.Fail(ERROR_INVALID_PARAMETER);
  daemon_.recorder().Record(Ring::Irps, "bind " + ToUtf8(id) + " to " + ToUtf8(service));
  Pnp().Bind(static_cast<DeviceBindTarget>(body.target), std::move(id), std::move(service),
             AnswerLater(request, reply));
}

void RegisterDeviceService(Daemon &daemon, std::shared_ptr<Registry> registry) {
  auto service = std::make_shared<DeviceService>(daemon, std::move(registry));
  auto route = [&daemon, service](Op op, size_t bodySize, void (DeviceService::*handler)(const Request &, Reply &)) {
    daemon.Register(op, bodySize,
                    [service, handler](const Request &request, Reply &reply) { (*service.*handler)(request, reply); });
  };
  route(Op::ListDeviceInterfaces, sizeof(ListDeviceInterfacesRequest), &DeviceService::ListInterfaces);
  route(Op::OpenDevice, sizeof(OpenDeviceRequest), &DeviceService::Open);
  route(Op::OpenRelatedDevice, sizeof(OpenRelatedDeviceRequest), &DeviceService::OpenRelated);
  route(Op::MapSharedHeap, sizeof(MapSharedHeapRequest), &DeviceService::MapHeap);
  route(Op::DeviceControl, sizeof(DeviceControlRequest), &DeviceService::Control);
  route(Op::AttachDeviceRing, sizeof(AttachDeviceRingRequest), &DeviceService::AttachRing);
  route(Op::CancelDeviceIo, sizeof(CancelDeviceIoRequest), &DeviceService::Cancel);
  route(Op::DeviceCounts, sizeof(EmptyRequest), &DeviceService::Counts);
  route(Op::PlugTavra, sizeof(PlugTavraRequest), &DeviceService::PlugTavra);
  route(Op::Pnp, sizeof(PnpRequest), &DeviceService::Pnp);
  route(Op::Power, sizeof(PowerRequest), &DeviceService::Power);
  route(Op::StepKernel, sizeof(StepKernelRequest), &DeviceService::StepKernel);
  route(Op::KernelState, sizeof(EmptyRequest), &DeviceService::KernelState);
  route(Op::TavraControl, sizeof(TavraControlRequest), &DeviceService::TavraControl);
  route(Op::PlanPropertyFaults, sizeof(PlanPropertyFaultsRequest), &DeviceService::PlanPropertyFaults);
  route(Op::DescribeDeviceNode, sizeof(DescribeDeviceNodeRequest), &DeviceService::DescribeDeviceNode);
  route(Op::BindDeviceDriver, sizeof(BindDeviceDriverRequest), &DeviceService::BindDeviceDriver);
}

}  // namespace machine
