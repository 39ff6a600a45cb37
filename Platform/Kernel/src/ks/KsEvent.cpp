// IOCTL_KS_ENABLE_EVENT and IOCTL_KS_DISABLE_EVENT on a filter, and
// KsGenerateEvents. An enabled event is the caller's event handle,
// referenced while enabled, recorded with the file it was enabled on and the
// caller's address of its KSEVENTDATA, which is what a disable names.
//
// | case                                            | status                     |
// |-------------------------------------------------|----------------------------|
// | enable: request shorter than KSEVENT            | STATUS_INVALID_BUFFER_SIZE |
// | enable: flags other than KSEVENT_TYPE_ENABLE    | STATUS_INVALID_PARAMETER   |
// | enable: unknown set / id                        | STATUS_PROPSET_NOT_FOUND / |
// |                                                 | STATUS_NOT_FOUND           |
// | enable: KSEVENTDATA shorter than the item's     | STATUS_INVALID_BUFFER_SIZE |
// | DataInput (at least 32 bytes)                   |                            |
// | enable: a notification other than an event      | STATUS_INVALID_PARAMETER   |
// | enable: a handle that does not resolve          | ObReferenceObjectByHandle's|
// | disable: input neither empty nor a KSEVENTDATA  | STATUS_INVALID_BUFFER_SIZE |
// | disable: no event enabled with that address     | STATUS_UNSUCCESSFUL        |
//
// A disable with an empty input disables every event of the file.
#include <kernel/CallerBuffers.h>

#include "KsObjects.h"

namespace Kernel::Ks {

namespace {

const KSEVENT_ITEM *FindItem(const KSAUTOMATION_TABLE *table, const KSEVENT &request, NTSTATUS &status) {
  status = STATUS_PROPSET_NOT_FOUND;
  if (table == nullptr) return nullptr;
  for (ULONG s = 0; s < table->EventSetsCount; ++s) {
    const KSEVENT_SET &set = table->EventSets[s];
    if (set.Set == nullptr || *set.Set != request.Set) continue;
    status = STATUS_NOT_FOUND;
    for (ULONG i = 0; i < set.EventsCount; ++i)
      if (set.EventItem[i].EventId == request.Id) return &set.EventItem[i];
  }
  return nullptr;
}

// Takes the entries matching `match` out of the filter's list; the caller
// dereferences their events at PASSIVE_LEVEL.
template <typename Match>
std::vector<EventEntry> TakeEvents(FilterRecord &filter, Match match) {
  std::vector<EventEntry> taken;
  KIRQL irql;
  KeAcquireSpinLock(&filter.eventLock, &irql);
  std::vector<EventEntry> kept;
  for (EventEntry &entry : filter.events) (match(entry) ? taken : kept).push_back(entry);
  filter.events.swap(kept);
  KeReleaseSpinLock(&filter.eventLock, irql);
  return taken;
}

void Release(const std::vector<EventEntry> &entries) {
  for (const EventEntry &entry : entries) ObDereferenceObject(entry.event);
}

}  // namespace

NTSTATUS EnableEvent(FilterRecord &filter, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
  ULONG outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
  auto *request = static_cast<PKSEVENT>(stack->Parameters.DeviceIoControl.Type3InputBuffer);
  auto *data = static_cast<PKSEVENTDATA>(irp->UserBuffer);
  if (request == nullptr || inputLength < sizeof(KSEVENT)) return Complete(irp, STATUS_INVALID_BUFFER_SIZE);
  if (request->Flags != KSEVENT_TYPE_ENABLE) return Complete(irp, STATUS_INVALID_PARAMETER);
  NTSTATUS status;
  const KSEVENT_ITEM *item = FindItem(filter.ks.Descriptor->AutomationTable, *request, status);
  if (item == nullptr) return Complete(irp, status);
  ULONG minimum = item->DataInput > sizeof(KSEVENTDATA) ? item->DataInput : sizeof(KSEVENTDATA);
  if (data == nullptr || outputLength < minimum) return Complete(irp, STATUS_INVALID_BUFFER_SIZE);
  if (data->NotificationType != KSEVENTF_EVENT_HANDLE) return Complete(irp, STATUS_INVALID_PARAMETER);
  PVOID event = nullptr;
  status = ObReferenceObjectByHandle(data->EventHandle.Event, EVENT_MODIFY_STATE, *ExEventObjectType,
                                     irp->RequestorMode, &event, nullptr);
  if (!NT_SUCCESS(status)) return Complete(irp, status);
  EventEntry entry{static_cast<PFILE_OBJECT>(stack->FileObject), request->Set, request->Id,
                   GetCallerBuffers(irp).output, static_cast<PRKEVENT>(event)};
  KIRQL irql;
  KeAcquireSpinLock(&filter.eventLock, &irql);
  filter.events.push_back(entry);
  KeReleaseSpinLock(&filter.eventLock, irql);
  return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS DisableEvent(FilterRecord &filter, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
  auto file = static_cast<PFILE_OBJECT>(stack->FileObject);
  if (inputLength == 0) {
    DropEvents(filter, file);
    return Complete(irp, STATUS_SUCCESS);
  }
  if (inputLength < sizeof(KSEVENTDATA)) return Complete(irp, STATUS_INVALID_BUFFER_SIZE);
  uint64_t address = GetCallerBuffers(irp).input;
  std::vector<EventEntry> taken =
      TakeEvents(filter, [&](const EventEntry &entry) { return entry.file == file && entry.callerData == address; });
  Release(taken);
  return Complete(irp, taken.empty() ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS);
}

void DropEvents(FilterRecord &filter, PFILE_OBJECT file) {
  Release(TakeEvents(filter, [&](const EventEntry &entry) { return file == nullptr || entry.file == file; }));
}

}  // namespace Kernel::Ks

using namespace Kernel::Ks;

extern "C" void KsGenerateEvents(PVOID object, const GUID *eventSet, ULONG eventId, ULONG, PVOID,
                                 PFNKSGENERATEEVENTCALLBACK, PVOID) {
  ObjectHeader *header = HeaderOf(object);
  if (header == nullptr || header->kind != ObjectKind::Filter || eventSet == nullptr) return;
  auto *filter = CONTAINING_RECORD(header, FilterRecord, header);
  KIRQL irql;
  KeAcquireSpinLock(&filter->eventLock, &irql);
  for (const EventEntry &entry : filter->events)
    if (entry.set == *eventSet && entry.id == eventId) KeSetEvent(entry.event, IO_NO_INCREMENT, FALSE);
  KeReleaseSpinLock(&filter->eventLock, irql);
}
