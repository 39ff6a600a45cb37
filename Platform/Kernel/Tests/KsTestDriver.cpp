/*
 * Implements the test minidriver declared in KsTestDriver.h: each device and filter callback adds
 * a line to TheLog() or bumps one of its counters, so a test can see which callbacks the
 * kernel-streaming code reached and in what order. Add and FilterCreate each put a 16-byte pool
 * block into the object's bag, and its free routine counts bagFrees, so a test sees when that bag
 * was emptied. The tables are built from the bottom up (property items, sets, automation table,
 * filter descriptor, device descriptor), and DriverEntry hands the device descriptor to
 * KsInitializeDriver after preparing the queue that kQueue and kRelease share.
 */
#include "KsTestDriver.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

#include <kernel/DeviceInterfaces.h>
#include <kernel/Pool.h>

namespace KsTest {

namespace {

// AddCountedItem and FreeCounted must use the same tag, because the block is freed with
// ExFreePoolWithTag.
constexpr ULONG ContextTag = Kernel::PoolTag("KsTx");

void Record(const char *format, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf cuts a longer line at 95 characters plus the terminator instead of overflowing text.
void Record(const char *format, ...) {
  char text[96];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  TheLog().Add(text);
}

// Free routine given to the bag; the count rises only when the bag itself frees the block.
void FreeCounted(PVOID item) {
  ++TheLog().bagFrees;
  ExFreePoolWithTag(item, ContextTag);
}

// A failed allocation returns STATUS_INSUFFICIENT_RESOURCES without touching the bag; otherwise
// the status of the add is returned.
NTSTATUS AddCountedItem(KSOBJECT_BAG bag) {
  PVOID item = ExAllocatePoolWithTag(NonPagedPoolNx, 16, ContextTag);
  if (item == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  return KsAddItemToObjectBag(bag, item, &FreeCounted);
}

NTSTATUS Add(PKSDEVICE device) {
  Record("Add");
  NTSTATUS status = AddCountedItem(device->Bag);
  if (!NT_SUCCESS(status)) return status;
  // When failAdd is set, the block is already in the device's bag before Add fails, so bagFrees
  // shows whether that bag is still freed.
  return TheLog().failAdd ? STATUS_INSUFFICIENT_RESOURCES : STATUS_SUCCESS;
}
NTSTATUS Start(PKSDEVICE, PIRP, PCM_RESOURCE_LIST, PCM_RESOURCE_LIST) {
  Record("Start");
  return STATUS_SUCCESS;
}
NTSTATUS PostStart(PKSDEVICE device) {
  Record("PostStart started=%d", device->Started);
  return STATUS_SUCCESS;
}
NTSTATUS QueryStop(PKSDEVICE, PIRP) {
  Record("QueryStop");
  return STATUS_SUCCESS;
}
void CancelStop(PKSDEVICE, PIRP) { Record("CancelStop"); }
void Stop(PKSDEVICE device, PIRP) { Record("Stop started=%d", device->Started); }
NTSTATUS QueryRemove(PKSDEVICE, PIRP) {
  Record("QueryRemove");
  return STATUS_SUCCESS;
}
void CancelRemove(PKSDEVICE, PIRP) { Record("CancelRemove"); }
void Remove(PKSDEVICE, PIRP) { Record("Remove"); }
NTSTATUS QueryCapabilities(PKSDEVICE, PIRP, PDEVICE_CAPABILITIES capabilities) {
  // Logs Removable as the bus reported it (BusDispatch sets it to 1) before adding
  // SurpriseRemovalOK.
  Record("QueryCapabilities removable=%d", capabilities->Removable);
  capabilities->SurpriseRemovalOK = 1;
  return STATUS_SUCCESS;
}
// Whether the device's interface is still enabled: applications may hear of
// a surprise removal only after its minidriver has.
void SurpriseRemoval(PKSDEVICE, PIRP) {
  int enabled = 0;
  // Each comparison adds 0 or 1, so enabled ends up as the number of enabled interfaces in
  // kCategory.
  for (const Kernel::DeviceInterface &found : Kernel::EnabledDeviceInterfaces()) enabled += found.category == kCategory;
  Record("SurpriseRemoval interfaces=%d", enabled);
}
NTSTATUS QueryPower(PKSDEVICE, PIRP, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from, SYSTEM_POWER_STATE,
                    SYSTEM_POWER_STATE, POWER_ACTION) {
  // DEVICE_POWER_STATE numbers D0 as 1, so subtracting 1 gives the D number; PowerDeviceD3 (4) is
  // logged as "D3".
  Record("QueryPower D%d from D%d", to - 1, from - 1);
  return STATUS_SUCCESS;
}
void SetPower(PKSDEVICE, PIRP, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from) {
  Record("SetPower D%d from D%d", to - 1, from - 1);
}

NTSTATUS FilterCreate(PKSFILTER filter, PIRP irp) {
  ++TheLog().creates;
  TheLog().lastFilter = filter;
  // The create IRP must already lead back to the filter being created; otherwise the create fails
  // with STATUS_INTERNAL_ERROR.
  if (KsGetFilterFromIrp(irp) != filter) return STATUS_INTERNAL_ERROR;
  KsAcquireControl(filter);
  KsAcquireControl(filter);  // its owner may take it again
  NTSTATUS status = AddCountedItem(filter->Bag);
  // The two releases balance the two acquires, and the bag item is added while control is held.
  KsReleaseControl(filter);
  KsReleaseControl(filter);
  if (!NT_SUCCESS(status)) return status;
  // As with Add, the bag item is already in place when failCreate fails the create.
  return TheLog().failCreate ? STATUS_ACCESS_DENIED : STATUS_SUCCESS;
}
NTSTATUS FilterClose(PKSFILTER filter, PIRP irp) {
  ++TheLog().closes;
  return KsGetFilterFromIrp(irp) == filter ? STATUS_SUCCESS : STATUS_INTERNAL_ERROR;
}

// There is one instantiation per item, and Id indexes handlerCalls. A GET returns 0x1234 + Id as 4
// bytes; for example, kLongData (3) gives 0x1237. A SET stores the caller's ULONG in setValue.
template <ULONG Id>
NTSTATUS Handler(PIRP irp, PKSIDENTIFIER, PVOID data) {
  ++TheLog().handlerCalls[Id];
  if (KsGetFilterFromIrp(irp) == nullptr) return STATUS_INTERNAL_ERROR;
  if (Id == kSetOnly) {
    TheLog().setValue = *static_cast<ULONG *>(data);
    return STATUS_SUCCESS;
  }
  *static_cast<ULONG *>(data) = 0x1234 + Id;
  irp->IoStatus.Information = sizeof(ULONG);
  return STATUS_SUCCESS;
}

// One cancelable queue for every filter of the driver: it outlives them all.
LIST_ENTRY queue;
KSPIN_LOCK queueLock;

// The IRP is marked pending before it is queued, because once it is in the queue a kRelease or a
// cancel may complete it. STATUS_PENDING matches that mark.
NTSTATUS Queue(PIRP irp, PKSIDENTIFIER, PVOID) {
  ++TheLog().handlerCalls[kQueue];
  TheLog().queuedFile = IoGetCurrentIrpStackLocation(irp)->FileObject;
  IoMarkIrpPending(irp);
  KsAddIrpToCancelableQueue(&queue, &queueLock, irp, KsListEntryTail, nullptr);
  return STATUS_PENDING;
}

NTSTATUS Release(PIRP, PKSIDENTIFIER, PVOID) {
  ++TheLog().handlerCalls[kRelease];
  // Queue adds at the tail, so the head is the oldest request; an empty queue still returns
  // success.
  PIRP oldest = KsRemoveIrpFromCancelableQueue(&queue, &queueLock, KsListEntryHead, KsAcquireAndRemove);
  if (oldest == nullptr) return STATUS_SUCCESS;
  ++TheLog().released;
  *static_cast<ULONG *>(oldest->UserBuffer) = 0x600D;
  // The 4 bytes written to the pended request's UserBuffer are reported as its Information.
  oldest->IoStatus.Status = STATUS_SUCCESS;
  oldest->IoStatus.Information = sizeof(ULONG);
  KsCompletePendingRequest(oldest);
  return STATUS_SUCCESS;
}

// Rows run in id order 0 to 5, which kPropertyCount counts. Each row gives a GET handler, a
// MinProperty, a MinData and a SET handler; kLongRequest needs sizeof(KSP_PIN) property bytes and
// kLongData needs 16 data bytes.
const KSPROPERTY_ITEM kItems[] = {
    {kGetOnly, {&Handler<kGetOnly>}, sizeof(KSPROPERTY), sizeof(ULONG), {nullptr}, nullptr, 0, nullptr, nullptr, 0},
    {kSetOnly, {nullptr}, sizeof(KSPROPERTY), sizeof(ULONG), {&Handler<kSetOnly>}, nullptr, 0, nullptr, nullptr, 0},
    {kLongRequest, {&Handler<kLongRequest>}, kLongRequestBytes, sizeof(ULONG), {nullptr}, nullptr, 0, nullptr,
     nullptr, 0},
    {kLongData, {&Handler<kLongData>}, sizeof(KSPROPERTY), kLongDataBytes, {nullptr}, nullptr, 0, nullptr, nullptr,
     0},
    {kQueue, {&Queue}, sizeof(KSPROPERTY), sizeof(ULONG), {nullptr}, nullptr, 0, nullptr, nullptr, 0},
    {kRelease, {nullptr}, sizeof(KSPROPERTY), sizeof(ULONG), {&Release}, nullptr, 0, nullptr, nullptr, 0},
};
const KSPROPERTY_SET kPropertySets[] = {{&kPropertySet, kPropertyCount, kItems, 0, nullptr}};
// One event, id 0, whose data is at least a KSEVENTDATA, with no handlers.
const KSEVENT_ITEM kEvents[] = {{0, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr}};
const KSEVENT_SET kEventSets[] = {{&kEventSet, 1, kEvents}};
const KSAUTOMATION_TABLE kAutomation = {1, sizeof(KSPROPERTY_ITEM), kPropertySets, 0, 0, nullptr,
                                        1, sizeof(KSEVENT_ITEM),    kEventSets,    nullptr};
const KSFILTER_DISPATCH kFilterDispatch = {&FilterCreate, &FilterClose, nullptr, nullptr};
// The filter has no pins and no nodes, one category (kCategory), kReference as its reference
// string and kComponentId.
const KSFILTER_DESCRIPTOR kFilter = {&kFilterDispatch, &kAutomation, KSFILTER_DESCRIPTOR_VERSION, 0, &kReference,
                                     0, sizeof(KSPIN_DESCRIPTOR_EX), nullptr, 1, &kCategory, 0,
                                     sizeof(KSNODE_DESCRIPTOR), nullptr, 0, nullptr, &kComponentId};
const KSFILTER_DESCRIPTOR *const kFilters[] = {&kFilter};
const KSDEVICE_DISPATCH kDeviceDispatch = {&Add,         &Start,       &PostStart,         &QueryStop,
                                           &CancelStop,  &Stop,        &QueryRemove,       &CancelRemove,
                                           &Remove,      &QueryCapabilities, &SurpriseRemoval, &QueryPower,
                                           &SetPower,    nullptr};
const KSDEVICE_DESCRIPTOR kDevice = {&kDeviceDispatch, 1, kFilters, KSDEVICE_DESCRIPTOR_VERSION, 0};

// Completes every PnP and power IRP with success; only a capabilities query gets Removable set
// first.
NTSTATUS BusDispatch(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->MajorFunction == IRP_MJ_PNP && stack->MinorFunction == IRP_MN_QUERY_CAPABILITIES)
    stack->Parameters.DeviceCapabilities.Capabilities->Removable = 1;
  irp->IoStatus.Status = STATUS_SUCCESS;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

}  // namespace

const KSCOMPONENTID kComponentId = {{0xD5A48096, 0x6D98, 0x11D1, {0xA2, 0x1A, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}},
                                    kReference, {}, {}, 0x0005000A, 5125};

// handlerCalls has no initializer of its own, so it is zeroed here along with every other field.
void Log::Reset() {
  Take();
  for (auto &count : handlerCalls) count = 0;
  bagFrees = creates = closes = 0;
  failAdd = failCreate = false;
  lastFilter = nullptr;
  setValue = 0;
  queuedFile = nullptr;
  released = 0;
}

Log &TheLog() {
  // Created on first use and shared by every test and callback in the process.
  static Log log;
  return log;
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  // The queue and its lock are ready before KsInitializeDriver can create any filter, and they are
  // never torn down.
  InitializeListHead(&queue);
  KeInitializeSpinLock(&queueLock);
  return KsInitializeDriver(driver, registryPath, &kDevice);
}

// A private driver object routes PnP and power to BusDispatch. Clearing DO_DEVICE_INITIALIZING
// lets a device be attached above the PDO.
Bus::Bus() {
  driver_.MajorFunction[IRP_MJ_PNP] = &BusDispatch;
  driver_.MajorFunction[IRP_MJ_POWER] = &BusDispatch;
  IoCreateDevice(&driver_, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &pdo_);
  pdo_->Flags &= ~DO_DEVICE_INITIALIZING;
}

Bus::~Bus() { IoDeleteDevice(pdo_); }

}  // namespace KsTest
