// The device service's own parts: its hooks into the daemon, each
// process's requestor, drivers' references to programs' events, deferred
// answers, and the routes of its requests. Loading the kernel and its
// modules is in DeviceModules.cpp, opens and device controls in
// DeviceRequests.cpp, completion, cancel and close in DeviceCompletion.cpp,
// PnP and kernel requests in DevicePnp.cpp, rings in DeviceRings.cpp.
#include "DeviceService.h"

#include <cstdio>
#include <fstream>

#include <kernel/DeviceInterfaces.h>
#include <kernel/FileRequest.h>
#include <machine/Futex.h>
#include <machine/LatencyProbe.h>
#include <wdm.h>
#include <winerror.h>

#include "DeviceServiceParts.h"

namespace machine {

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

void DeviceService::Counts(const Request &, Reply &reply) {
  auto &out = reply.Start<DeviceCountsReply>(Op::DeviceCounts);
  out.files = counters_.files.load();
  out.requests = counters_.requests.load();
  out.eventReferences = counters_.eventReferences.load();
  out.lockedRanges = counters_.lockedRanges.load();
  out.requestors = counters_.requestors.load();
  out.interfaces = static_cast<uint32_t>(Kernel::EnabledDeviceInterfaces().size());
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
