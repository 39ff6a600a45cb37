// The kernel-streaming stand-in's own records behind the published KSDEVICE,
// KSFILTERFACTORY and KSFILTER. Each record starts with an ObjectHeader
// followed by the published structure, so that the header of any object a
// minidriver hands back (KsGetDevice, KsAcquireControl) sits just before it.
// Records live in pool, so that the verifier's leak check and injected
// failures cover the stand-in as well as the minidriver.
#pragma once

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

// Items and their free routines; each runs once, when the bag is freed.
class ObjectBag {
 public:
  NTSTATUS Add(PVOID item, PFNKSFREE free);
  void FreeAll();

 private:
  std::mutex lock_;
  std::vector<std::pair<PVOID, PFNKSFREE>> items_;
};

enum class ObjectKind : ULONG { Device = 0x76644B53, Factory = 0x66664B53, Filter = 0x6C664B53 };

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
};

struct EventEntry {
  PFILE_OBJECT file;
  GUID set;
  ULONG id;
  uint64_t callerData;  // the KSEVENTDATA address in the caller
  PRKEVENT event;       // referenced
};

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

// The device's factories, one per filter descriptor, with their interfaces
// registered for the PDO.
NTSTATUS CreateFactories(DeviceRecord &device);
void SetFactoriesState(DeviceRecord &device, bool enabled);
void FreeFactories(DeviceRecord &device);

// Dispatch of the FDO's requests.
NTSTATUS DispatchPnp(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS DispatchPower(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS DispatchCreate(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS DispatchClose(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT fdo, PIRP irp);
NTSTATUS HandleProperty(FilterRecord &filter, PIRP irp);
NTSTATUS EnableEvent(FilterRecord &filter, PIRP irp);
NTSTATUS DisableEvent(FilterRecord &filter, PIRP irp);
// Drops every event the file enabled on the filter (PASSIVE_LEVEL).
void DropEvents(FilterRecord &filter, PFILE_OBJECT file);
// Cancels the file's requests still in the filter's cancelable queues.
void CancelQueuedRequests(FilterRecord &filter, PFILE_OBJECT file);

// Frees what the device owns and deletes the FDO (after Remove, once no
// filter is open).
void DeleteDevice(DeviceRecord *device);

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0);

}  // namespace Kernel::Ks
