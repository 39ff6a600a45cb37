// The kernel-streaming stand-in's own records behind the published KSDEVICE,
// KSFILTERFACTORY and KSFILTER. Each record starts with an ObjectHeader
// followed by the published structure, so that the header of any object a
// minidriver hands back (KsGetDevice, KsAcquireControl) sits just before it.
// Records live in pool, so that the verifier's leak check and injected
// failures cover the stand-in as well as the minidriver.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <ks.h>
#include <winioctl.h>
#include <kernel/Pool.h>

namespace Kernel::Ks {

constexpr ULONG DriverTag = PoolTag("KsDr");
constexpr ULONG DeviceTag = PoolTag("KsDv");
constexpr ULONG FactoryTag = PoolTag("KsFf");
constexpr ULONG FilterTag = PoolTag("KsFl");
constexpr ULONG EventTag = PoolTag("KsEv");
constexpr ULONG PinTag = PoolTag("KsPn");
constexpr ULONG FrameTag = PoolTag("KsFr");
constexpr ULONG PointerTag = PoolTag("KsSp");

// Items and their free routines; each runs once, when the bag is freed.
class ObjectBag {
 public:
  NTSTATUS Add(PVOID item, PFNKSFREE free);
  void FreeAll();

 private:
  std::mutex lock_;
  std::vector<std::pair<PVOID, PFNKSFREE>> items_;
};

enum class ObjectKind : ULONG { Device = 0x76644B53, Factory = 0x66664B53, Filter = 0x6C664B53, Pin = 0x6E704B53 };

struct DeviceRecord;

struct alignas(16) ObjectHeader {
  ObjectKind kind;
  DeviceRecord *device;
  // The object's mutex: the device mutex of a device, the control mutex of
  // a filter.
  KMUTEX mutex;
  ObjectBag bag;
};

// The header of an object the stand-in created; null for anything else.
ObjectHeader *HeaderOf(PVOID object);

struct FactoryRecord;
struct FilterRecord;

struct DeviceRecord {
  ObjectHeader header;
  KSDEVICE ks;
  std::vector<FactoryRecord *> factories;
  // Filters still open; a remove that comes while some are waits for the
  // last close to delete the FDO. A removed device takes no new filters.
  ULONG openFilters = 0;
  bool removed = false;
  // Detached from the PDO (at REMOVE_DEVICE, before the FDO goes).
  bool detached = false;
  KSPIN_LOCK lock;
};

struct FactoryRecord {
  ObjectHeader header;
  KSFILTERFACTORY ks;
  std::u16string reference;
  std::vector<UNICODE_STRING> links;  // one per category
  bool enabled = false;
  // Created with KsCreateFilterFactory: its interfaces follow
  // KsFilterFactorySetDeviceClassesState only.
  bool runtime = false;
  bool freeOnStop = false;
  // Filters open on it (under the device lock); a factory deleted while
  // some are goes with the last one.
  ULONG openFilters = 0;
  bool deleted = false;
};

struct EventEntry {
  PFILE_OBJECT file;
  GUID set;
  ULONG id;
  uint64_t callerData;  // the KSEVENTDATA address in the caller
  PRKEVENT event;       // referenced
};

struct PinRecord;

struct FilterRecord {
  ObjectHeader header;
  KSFILTER ks;
  FactoryRecord *factory;
  PFILE_OBJECT file;
  KSPIN_LOCK eventLock;
  std::vector<EventEntry> events;  // under eventLock
  // The cancelable queues the filter's requests were added to, under
  // queueLock; a cleanup cancels its file's requests still in them.
  KSPIN_LOCK queueLock;
  std::vector<std::pair<PLIST_ENTRY, PKSPIN_LOCK>> queues;
  // Pins open on it (under pinLock); the filter's Close waits for the last.
  KSPIN_LOCK pinLock;
  std::vector<PinRecord *> pins;
  bool closeDeferred = false;
};

struct RequestRecord;

// One frame: a header of an IOCTL_KS_READ_STREAM or IOCTL_KS_WRITE_STREAM.
struct FrameRecord {
  RequestRecord *request;
  PKSSTREAM_HEADER header;  // its copy of the caller's header, copied back at completion
  PMDL mdl;                 // the caller's data, locked
  PUCHAR data;              // its kernel address
  ULONG clones = 0;
  bool left = false;     // the leading edge has left it
  bool reached = false;  // the leading edge has been on it
};

// One stream request: its frames, one per header, their MDLs and the
// captured headers follow it in the same pool block. It completes when its last frame does. Under the pin's lock
// except `unfinished`.
struct RequestRecord {
  PIRP irp;
  ULONG frameCount;
  std::atomic<ULONG> unfinished;
  // A stream pointer reached one of its frames: no longer cancelable.
  bool taken = false;
  // Its cancel routine was running when it was to be taken: its frames are
  // the routine's to complete.
  bool cancelling = false;
  NTSTATUS status = STATUS_SUCCESS;
  FrameRecord *Frames() { return reinterpret_cast<FrameRecord *>(this + 1); }
};
static_assert(sizeof(RequestRecord) % alignof(FrameRecord) == 0);

// A clone stream pointer; the caller's context bytes follow it.
struct CloneRecord {
  ULONG magic = 0x6E6C436B;
  PinRecord *pin;
  FrameRecord *frame;
  KSSTREAM_POINTER ks;
};

struct PinRecord {
  ObjectHeader header;
  KSPIN ks;
  FilterRecord *filter;
  PFILE_OBJECT file;
  // Guards the frames, the leading edge and the clones; taken at up to
  // DISPATCH_LEVEL, inside the minidriver's locks, never around its calls.
  KSPIN_LOCK lock;
  std::deque<FrameRecord *> ahead;    // not yet left by the leading edge; front = its frame
  std::vector<FrameRecord *> behind;  // left, still held by clones
  KSSTREAM_POINTER edge{};
  bool edgeOnFrame = false;
  std::vector<CloneRecord *> clones;  // oldest first
  bool cleanedUp = false;             // no processing and no frames from now on
  bool hasClock = false;
  // Processing (under `lock`): `processing` is the processing mutex, held
  // by whichever thread runs Process (the DPC's or a requestor's) or by a
  // KsPinAcquireProcessingMutex caller; `again` remembers a request that
  // came meanwhile. Waiters for the mutex wait on `processingFree`, which
  // is set at each release while any is counted in `processingWaiters`.
  KDPC dpc;
  bool processing = false;
  bool again = false;
  ULONG processingWaiters = 0;
  KEVENT processingFree;
};

// Placement in pool; null when the pool refuses.
template <typename Record>
Record *NewRecord(ULONG tag) {
  void *memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(Record), tag);
  return memory != nullptr ? new (memory) Record() : nullptr;
}
template <typename Record>
void DeleteRecord(Record *record, ULONG tag) {
  record->~Record();
  ExFreePoolWithTag(record, tag);
}

void InitializeHeader(ObjectHeader &header, ObjectKind kind, DeviceRecord *device);

DeviceRecord *DeviceOf(PDEVICE_OBJECT fdo);
FilterRecord *FilterOf(PFILE_OBJECT file);
PinRecord *PinOf(PFILE_OBJECT file);
PinRecord *PinOf(PKSPIN pin);

// The device's factories, one per filter descriptor, with their interfaces
// registered for the PDO.
NTSTATUS CreateFactories(DeviceRecord &device);
// Registers one interface per category of the factory's descriptor.
NTSTATUS RegisterInterfaces(DeviceRecord &device, FactoryRecord &factory);
void SetFactoryState(FactoryRecord &factory, bool enabled);
// Every factory's interfaces off, or the descriptor's factories on (a
// run-time factory keeps the state its owner gave it).
void SetFactoriesState(DeviceRecord &device, bool enabled);
void FreeFactories(DeviceRecord &device);
// The run-time factories created to go at the next stop.
void FreeStopFactories(DeviceRecord &device);
void FreeFactory(FactoryRecord *factory);
// The device lock guards `factories` and the open counts.
FactoryRecord *FindFactory(DeviceRecord &device, const std::u16string &reference);

// Dispatch of the FDO's requests.
NTSTATUS DispatchPnp(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS DispatchPower(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS DispatchCreate(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS DispatchClose(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT fdo, PIRP irp);
// A property request on a filter or a pin: the stand-in's own items first,
// then the object's automation table.
NTSTATUS HandleProperty(FilterRecord &filter, PIRP irp);
NTSTATUS HandlePinProperty(PinRecord &pin, PIRP irp);
NTSTATUS DispatchProperty(const KSAUTOMATION_TABLE *table, const KSAUTOMATION_TABLE &builtIn,
                          const KSCOMPONENTID *componentId, PIRP irp);

// Pins: creation relative to a filter's handle, requests on a pin's handle,
// its cleanup (the state walks down to STOP and its frames go) and close.
NTSTATUS CreatePin(DeviceRecord &device, FilterRecord &filter, PFILE_OBJECT file, PIRP irp);
NTSTATUS PinDeviceControl(PinRecord &pin, PIRP irp);
void CleanupPin(PinRecord &pin);
NTSTATUS ClosePin(DeviceRecord &device, PinRecord *pin, PIRP irp);
// Walks the pin's state one step at a time to `target`.
NTSTATUS WalkState(PinRecord &pin, KSSTATE target);
// A connected pin's new data format: the pin's ConnectionFormat is the new
// one while SetDataFormat is asked (with the old one) for each matching
// range, as at creation; it stays only when one accepts.
NTSTATUS ChangeFormat(PinRecord &pin, const KSDATAFORMAT &format);

// Frames and stream pointers: a stream request's frames join the queue.
NTSTATUS QueueRequest(PinRecord &pin, PIRP irp);
// The edge leaves every frame: those no clone holds complete with `status`
// (the pin's cleanup), the others with their last clone.
void DropFrames(PinRecord &pin, NTSTATUS status);
// Clones the minidriver left at its pin's close go; their frames complete
// with STATUS_CANCELLED.
void DropClones(PinRecord &pin);
void InitializeProcessing(PinRecord &pin);
bool HasFrameAtEdge(PinRecord &pin);
// Waits until no Process of the pin runs or is queued, on any thread
// (PASSIVE_LEVEL).
void WaitForProcessing(PinRecord &pin);
NTSTATUS EnableEvent(FilterRecord &filter, PIRP irp);
NTSTATUS DisableEvent(FilterRecord &filter, PIRP irp);
// Drops every event the file enabled on the filter (PASSIVE_LEVEL).
void DropEvents(FilterRecord &filter, PFILE_OBJECT file);
// Cancels the file's requests still in the filter's cancelable queues.
void CancelQueuedRequests(FilterRecord &filter, PFILE_OBJECT file);

// Closes the filter: its Close (unless its create was refused), its events
// and its bag go, and its factory when that was deleted meanwhile. True
// when the device was removed meanwhile and must go once the IRP completed
// (CompleteClosing).
bool FinishFilterClose(DeviceRecord &device, FilterRecord *filter, PIRP irp, bool callClose);
NTSTATUS CompleteClosing(DeviceRecord &device, PIRP irp, NTSTATUS status, bool deleteDevice);
NTSTATUS DispatchCleanup(PDEVICE_OBJECT fdo, PIRP irp);

// Frees what the device owns and deletes the FDO (after Remove, once no
// filter is open).
void DeleteDevice(DeviceRecord *device);

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0);

// The fault plan's answer to an admitted property request, in place of its
// handler (<kernel/PropertyFaults.h>): false when no rule takes it.
bool PlannedPropertyAnswer(const KSPROPERTY &request, PVOID data, ULONG dataLength, NTSTATUS &status,
                           ULONG_PTR &information);

}  // namespace Kernel::Ks
