// Filter factories and filters: a factory per filter descriptor of the
// device (and each one created at run time), its interfaces registered per
// category with its reference string; a filter per open of such an
// interface, found again through its FILE_OBJECT. A create relative to a
// filter's handle makes a pin (KsPin.cpp).
#include <algorithm>
#include <cstdio>

#include "KsObjects.h"
#include "Runtime.h"

namespace Kernel::Ks {

namespace {

// Builds the braced, uppercase text form of the GUID: 36 characters plus two braces, so exactly 38
// are copied and the terminating NUL is left out.
std::u16string ReferenceText(const GUID &guid) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return std::u16string(text, text + 38);
}

bool SameText(const std::u16string &a, const std::u16string &b) {
  // Only ASCII a–z are folded, so "{ab12}" matches "{AB12}" while all other characters must be
  // equal.
  auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// The name an open carries, without its leading "\".
std::u16string OpenName(PFILE_OBJECT file) {
  // FileName.Length counts bytes, so it is divided by the WCHAR size. A null buffer gives an empty
  // name.
  std::u16string name(file->FileName.Buffer != nullptr ? file->FileName.Buffer : u"",
                      file->FileName.Length / sizeof(WCHAR));
  // For example, "\{GUID}" becomes "{GUID}", which is the form compared against factory
  // references.
  if (!name.empty() && name[0] == u'\\') name.erase(0, 1);
  return name;
}


}  // namespace

void FreeFactory(FactoryRecord *factory) {
  // Interfaces are disabled before their links are freed, because SetFactoryState walks those
  // links.
  SetFactoryState(*factory, false);
  factory->header.bag.FreeAll();
  for (UNICODE_STRING &link : factory->links) RtlFreeUnicodeString(&link);
  DeleteRecord(factory, FactoryTag);
}

FactoryRecord *FindFactory(DeviceRecord &device, const std::u16string &reference) {
  // The first factory whose reference matches wins. A later factory with the same reference is
  // never reached by a create.
  for (FactoryRecord *factory : device.factories)
    if (SameText(factory->reference, reference)) return factory;
  return nullptr;
}

NTSTATUS RegisterInterfaces(DeviceRecord &device, FactoryRecord &factory) {
  const KSFILTER_DESCRIPTOR *filter = factory.ks.FilterDescriptor;
  // Length and MaximumLength are byte counts without a NUL. An empty reference registers with a
  // zero-length string.
  UNICODE_STRING reference{static_cast<USHORT>(factory.reference.size() * sizeof(WCHAR)),
                           static_cast<USHORT>(factory.reference.size() * sizeof(WCHAR)), factory.reference.data()};
  // One interface is registered per category, and each link is kept for later enabling and
  // freeing. On failure, the links made so far stay in factory.links for FreeFactory to free.
  for (ULONG c = 0; c < filter->CategoriesCount; ++c) {
    UNICODE_STRING link{};
    NTSTATUS status =
        IoRegisterDeviceInterface(device.ks.PhysicalDeviceObject, &filter->Categories[c], &reference, &link);
    if (!NT_SUCCESS(status)) return status;
    factory.links.push_back(link);
  }
  return STATUS_SUCCESS;
}

NTSTATUS CreateFactories(DeviceRecord &device) {
  const KSDEVICE_DESCRIPTOR &descriptor = *device.ks.Descriptor;
  for (ULONG i = 0; i < descriptor.FilterDescriptorsCount; ++i) {
    const KSFILTER_DESCRIPTOR *filter = descriptor.FilterDescriptors[i];
    auto *factory = NewRecord<FactoryRecord>(FactoryTag);
    // A failure returns with the factories made so far still in device.factories, which
    // DeleteDevice frees.
    if (factory == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    InitializeHeader(factory->header, ObjectKind::Factory, &device);
    factory->ks.FilterDescriptor = filter;
    factory->ks.Bag = &factory->header.bag;
    if (filter->ReferenceGuid != nullptr) factory->reference = ReferenceText(*filter->ReferenceGuid);
    // The factory is listed before its interfaces register, so a failed registration is still
    // freed with the device.
    device.factories.push_back(factory);
    NTSTATUS status = RegisterInterfaces(device, *factory);
    if (!NT_SUCCESS(status)) return status;
  }
  return STATUS_SUCCESS;
}

void SetFactoryState(FactoryRecord &factory, bool enabled) {
  // Interface state changes only on a real transition, so repeated enables or disables make no
  // calls.
  if (factory.enabled == enabled) return;
  factory.enabled = enabled;
  for (UNICODE_STRING &link : factory.links) IoSetDeviceInterfaceState(&link, enabled);
}

void SetFactoriesState(DeviceRecord &device, bool enabled) {
  // Disabling covers every factory. Enabling skips factories created at run time, which stay
  // disabled until KsFilterFactorySetDeviceClassesState enables them.
  for (FactoryRecord *factory : device.factories)
    if (!enabled || !factory->runtime) SetFactoryState(*factory, enabled);
}

void FreeFactories(DeviceRecord &device) {
  // Frees every factory whatever its open-filter count; DeleteDevice calls this.
  for (FactoryRecord *factory : device.factories) FreeFactory(factory);
  device.factories.clear();
}

void FreeStopFactories(DeviceRecord &device) {
  std::vector<FactoryRecord *> going;
  {
    KIRQL irql;
    KeAcquireSpinLock(&device.lock, &irql);
    // Free-on-stop factories leave the list under the lock. Those with open filters are only
    // marked deleted and are freed by FinishFilterClose when their count reaches zero.
    std::erase_if(device.factories, [&](FactoryRecord *factory) {
      if (!factory->freeOnStop) return false;
      factory->deleted = true;
      if (factory->openFilters == 0) going.push_back(factory);
      return true;
    });
    KeReleaseSpinLock(&device.lock, irql);
  }
  // Freeing happens after the spin lock is released, since FreeFactory changes interface state and
  // frees memory.
  for (FactoryRecord *factory : going) FreeFactory(factory);
}

FilterRecord *FilterOf(PFILE_OBJECT file) {
  if (file == nullptr || file->FsContext == nullptr) return nullptr;
  auto *filter = static_cast<FilterRecord *>(file->FsContext);
  // FsContext can also hold a pin record. The header kind tells them apart, so anything other than
  // a filter yields null.
  return filter->header.kind == ObjectKind::Filter ? filter : nullptr;
}

// Tears down one filter and returns whether the device must now be deleted. The caller does that
// after completing the IRP.
bool FinishFilterClose(DeviceRecord &device, FilterRecord *filter, PIRP irp, bool callClose) {
  const KSFILTER_DISPATCH *dispatch = filter->ks.Descriptor->Dispatch;
  if (callClose && dispatch != nullptr && dispatch->Close != nullptr) dispatch->Close(&filter->ks, irp);
  // The file is cleared first, so a later request on it no longer resolves to this freed filter.
  if (filter->file != nullptr) filter->file->FsContext = nullptr;
  // A null file matches every entry, so the events of all files on this filter are dereferenced.
  DropEvents(*filter, nullptr);
  // The factory pointer is read before the filter record is freed.
  FactoryRecord *factory = filter->factory;
  filter->header.bag.FreeAll();
  DeleteRecord(filter, FilterTag);
  bool deleteDevice;
  bool deleteFactory;
  {
    KIRQL irql;
    KeAcquireSpinLock(&device.lock, &irql);
    // Both counts change under device.lock, where DispatchCreate increments them and removal sets
    // the flags, so exactly one path sees a count reach zero with the flag set. For example, a
    // factory deleted with one filter open drops 1→0 here, and this close frees it.
    deleteDevice = --device.openFilters == 0 && device.removed;
    deleteFactory = --factory->openFilters == 0 && factory->deleted;
    KeReleaseSpinLock(&device.lock, irql);
  }
  if (deleteFactory) FreeFactory(factory);
  return deleteDevice;
}

NTSTATUS CompleteClosing(DeviceRecord &device, PIRP irp, NTSTATUS status, bool deleteDevice) {
  // The IRP is completed before the device is deleted, because the FDO it was sent to goes with
  // the device.
  Complete(irp, status);
  if (deleteDevice) DeleteDevice(&device);
  return status;
}

NTSTATUS DispatchCreate(PDEVICE_OBJECT fdo, PIRP irp) {
  DeviceRecord &device = *DeviceOf(fdo);
  auto file = static_cast<PFILE_OBJECT>(IoGetCurrentIrpStackLocation(irp)->FileObject);
  if (file == nullptr) return Complete(irp, STATUS_OBJECT_NAME_NOT_FOUND);
  // A create relative to an open file makes a pin on that file's filter, and the related file must
  // hold a filter.
  if (file->RelatedFileObject != nullptr) {
    FilterRecord *parent = FilterOf(file->RelatedFileObject);
    if (parent == nullptr) return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
    return Complete(irp, CreatePin(device, *parent, file, irp));
  }
  // The record is allocated before the spin lock is taken and freed again if the create is
  // refused.
  auto *filter = NewRecord<FilterRecord>(FilterTag);
  if (filter == nullptr) return Complete(irp, STATUS_INSUFFICIENT_RESOURCES);
  // A removed device kept for its open filters takes no new one: Windows
  // refuses a create to a device object whose removal was processed with
  // STATUS_NO_SUCH_DEVICE before any driver sees it. The factory is found
  // and counted in one step, so that it cannot go meanwhile.
  FactoryRecord *factory = nullptr;
  NTSTATUS refusal = STATUS_SUCCESS;
  {
    KIRQL irql;
    KeAcquireSpinLock(&device.lock, &irql);
    if (device.removed) {
      refusal = STATUS_NO_SUCH_DEVICE;
    } else if ((factory = FindFactory(device, OpenName(file))) == nullptr) {
      refusal = STATUS_OBJECT_NAME_NOT_FOUND;
    } else {
      ++device.openFilters;
      ++factory->openFilters;
    }
    KeReleaseSpinLock(&device.lock, irql);
  }
  if (refusal != STATUS_SUCCESS) {
    DeleteRecord(filter, FilterTag);
    return Complete(irp, refusal);
  }
  InitializeHeader(filter->header, ObjectKind::Filter, &device);
  KeInitializeSpinLock(&filter->eventLock);
  KeInitializeSpinLock(&filter->queueLock);
  KeInitializeSpinLock(&filter->pinLock);
  filter->ks.Descriptor = factory->ks.FilterDescriptor;
  filter->ks.Bag = &filter->header.bag;
  filter->factory = factory;
  filter->file = file;
  // From here on the file resolves to this filter, including inside the minidriver's Create
  // callback.
  file->FsContext = filter;
  const KSFILTER_DISPATCH *dispatch = filter->ks.Descriptor->Dispatch;
  // Without a Create callback, the filter is accepted.
  NTSTATUS status = dispatch != nullptr && dispatch->Create != nullptr ? dispatch->Create(&filter->ks, irp)
                                                                        : STATUS_SUCCESS;
  // On success, the IRP is completed with STATUS_SUCCESS itself rather than with the callback's
  // exact status.
  if (NT_SUCCESS(status)) return Complete(irp, STATUS_SUCCESS);
  // A refused create leaves nothing behind: the bag goes with the filter,
  // and the minidriver's Close is not called.
  return CompleteClosing(device, irp, status, FinishFilterClose(device, filter, irp, false));
}

// A filter closes after its pins: a close that comes while some are open
// (their handles hold the filter's on Windows) completes at once, and the
// filter goes with its last pin.
NTSTATUS DispatchClose(PDEVICE_OBJECT fdo, PIRP irp) {
  DeviceRecord &device = *DeviceOf(fdo);
  auto file = static_cast<PFILE_OBJECT>(IoGetCurrentIrpStackLocation(irp)->FileObject);
  // A file that holds a pin closes the pin. A file with neither a pin nor a filter completes with
  // success.
  if (PinRecord *pin = PinOf(file)) return ClosePin(device, pin, irp);
  FilterRecord *filter = FilterOf(file);
  if (filter == nullptr) return Complete(irp, STATUS_SUCCESS);
  bool deferred;
  {
    KIRQL irql;
    KeAcquireSpinLock(&filter->pinLock, &irql);
    // closeDeferred is recorded for the pin side under pinLock; it stays false when no pins
    // remain.
    deferred = filter->closeDeferred = !filter->pins.empty();
    if (deferred) {
      // The FILE_OBJECT goes with this close; the filter stays for its
      // pins, and the last of them may free it once the lock is released.
      file->FsContext = nullptr;
      filter->file = nullptr;
    }
    KeReleaseSpinLock(&filter->pinLock, irql);
  }
  if (deferred) return Complete(irp, STATUS_SUCCESS);
  // With no pins left, the filter goes now, and the minidriver's Close is called.
  return CompleteClosing(device, irp, STATUS_SUCCESS, FinishFilterClose(device, filter, irp, true));
}

// The last handle of a file went: a filter's requests still queued are
// cancelled, a pin is cleaned up.
NTSTATUS DispatchCleanup(PDEVICE_OBJECT, PIRP irp) {
  auto file = static_cast<PFILE_OBJECT>(IoGetCurrentIrpStackLocation(irp)->FileObject);
  // Cleanup frees nothing itself: a pin is cleaned up and a filter's queued requests for this file
  // are cancelled, and the objects go at close.
  if (PinRecord *pin = PinOf(file))
    CleanupPin(*pin);
  else if (FilterRecord *filter = FilterOf(file))
    CancelQueuedRequests(*filter, file);
  return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  auto file = static_cast<PFILE_OBJECT>(stack->FileObject);
  if (PinRecord *pin = PinOf(file)) return PinDeviceControl(*pin, irp);
  FilterRecord *filter = FilterOf(file);
  if (filter == nullptr) return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  // A filter handles only property and event requests; every other control code fails.
  switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_KS_PROPERTY:
      return HandleProperty(*filter, irp);
    case IOCTL_KS_ENABLE_EVENT:
      return EnableEvent(*filter, irp);
    case IOCTL_KS_DISABLE_EVENT:
      return DisableEvent(*filter, irp);
    default:
      return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  }
}

}  // namespace Kernel::Ks

using namespace Kernel::Ks;

extern "C" {

PKSFILTER KsGetFilterFromIrp(PIRP irp) {
  // Returns null when the IRP's file holds a pin or nothing.
  FilterRecord *filter = FilterOf(static_cast<PFILE_OBJECT>(IoGetCurrentIrpStackLocation(irp)->FileObject));
  return filter != nullptr ? &filter->ks : nullptr;
}

NTSTATUS KsCreateFilterFactory(PDEVICE_OBJECT fdo, const KSFILTER_DESCRIPTOR *descriptor, PWSTR referenceString,
                               PVOID securityDescriptor, ULONG createItemFlags, PVOID sleepCallback,
                               PVOID wakeCallback, PKSFILTERFACTORY *out) {
  PAGED_CODE();
  // Security descriptors and sleep or wake callbacks are refused rather than ignored.
  if (fdo == nullptr || descriptor == nullptr || securityDescriptor != nullptr || sleepCallback != nullptr ||
      wakeCallback != nullptr)
    return STATUS_INVALID_PARAMETER;
  DeviceRecord &device = *DeviceOf(fdo);
  auto *factory = NewRecord<FactoryRecord>(FactoryTag);
  if (factory == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  InitializeHeader(factory->header, ObjectKind::Factory, &device);
  factory->ks.FilterDescriptor = descriptor;
  factory->ks.Bag = &factory->header.bag;
  // Marking the factory as run-time keeps SetFactoriesState(true) from enabling its interfaces.
  factory->runtime = true;
  // With KSCREATE_ITEM_FREEONSTOP, FreeStopFactories takes the factory out on a stop.
  factory->freeOnStop = (createItemFlags & KSCREATE_ITEM_FREEONSTOP) != 0;
  // An explicit reference string wins over the descriptor's GUID. With neither, the reference is
  // empty.
  if (referenceString != nullptr)
    factory->reference = referenceString;
  else if (descriptor->ReferenceGuid != nullptr)
    factory->reference = ReferenceText(*descriptor->ReferenceGuid);
  NTSTATUS status = RegisterInterfaces(device, *factory);
  // The factory is not listed yet, so FreeFactory alone undoes it.
  if (!NT_SUCCESS(status)) {
    FreeFactory(factory);
    return status;
  }
  {
    KIRQL irql;
    KeAcquireSpinLock(&device.lock, &irql);
    // The factory is listed last, under the lock, so DispatchCreate cannot find one whose
    // interfaces are not registered.
    device.factories.push_back(factory);
    KeReleaseSpinLock(&device.lock, irql);
  }
  // The out pointer is optional; the factory is kept either way.
  if (out != nullptr) *out = &factory->ks;
  return STATUS_SUCCESS;
}

NTSTATUS KsFilterFactorySetDeviceClassesState(PKSFILTERFACTORY factory, BOOLEAN enable) {
  PAGED_CODE();
  ObjectHeader *header = HeaderOf(factory);
  if (header == nullptr || header->kind != ObjectKind::Factory) return STATUS_INVALID_PARAMETER;
  // The cast is valid because the header starts the FactoryRecord.
  SetFactoryState(*reinterpret_cast<FactoryRecord *>(header), enable != FALSE);
  return STATUS_SUCCESS;
}

PUNICODE_STRING KsFilterFactoryGetSymbolicLink(PKSFILTERFACTORY factory) {
  ObjectHeader *header = HeaderOf(factory);
  if (header == nullptr || header->kind != ObjectKind::Factory) return nullptr;
  auto *record = reinterpret_cast<FactoryRecord *>(header);
  // Only the first category's link is returned. The result is null when the descriptor lists no
  // categories.
  return record->links.empty() ? nullptr : &record->links.front();
}

NTSTATUS KsFreeObjectCreateItemsByContext(KSDEVICE_HEADER header, PVOID context) {
  PAGED_CODE();
  // The header is the device's record itself (KsDriver.cpp keeps it in the
  // FDO's extension).
  auto *deviceRecord = static_cast<DeviceRecord *>(header);
  if (deviceRecord == nullptr || deviceRecord->header.kind != ObjectKind::Device) return STATUS_INVALID_PARAMETER;
  DeviceRecord &device = *deviceRecord;
  // The context is only compared: it may be anything, a factory already
  // freed included.
  FactoryRecord *record = nullptr;
  bool freeNow = false;
  {
    KIRQL irql;
    KeAcquireSpinLock(&device.lock, &irql);
    // The context is matched only by comparing addresses with each factory's public structure;
    // nothing is read through it.
    auto at = std::find_if(device.factories.begin(), device.factories.end(),
                           [&](FactoryRecord *factory) { return &factory->ks == context; });
    if (at != device.factories.end()) {
      record = *at;
      device.factories.erase(at);
      // Once marked deleted, the factory is freed by FinishFilterClose when its open-filter count
      // reaches zero.
      record->deleted = true;
      freeNow = record->openFilters == 0;
    }
    KeReleaseSpinLock(&device.lock, irql);
  }
  // A context matching no listed factory, including one already removed, yields
  // STATUS_OBJECT_NAME_NOT_FOUND.
  if (record == nullptr) return STATUS_OBJECT_NAME_NOT_FOUND;
  // The interfaces go now; the factory itself with the last filter open on
  // it (FinishFilterClose).
  SetFactoryState(*record, false);
  if (freeNow) FreeFactory(record);
  return STATUS_SUCCESS;
}

NTSTATUS KsDeleteFilterFactory(PKSFILTERFACTORY factory) {
  PAGED_CODE();
  ObjectHeader *header = HeaderOf(factory);
  if (header == nullptr || header->kind != ObjectKind::Factory) return STATUS_INVALID_PARAMETER;
  // header->device is the DeviceRecord, which is the form KsFreeObjectCreateItemsByContext takes
  // as its header.
  return KsFreeObjectCreateItemsByContext(header->device, factory);
}

PVOID KsGetFirstChild(PVOID object) {
  ObjectHeader *header = HeaderOf(object);
  // Only a device has children here: its factories, in list order.
  if (header == nullptr || header->kind != ObjectKind::Device) return nullptr;
  DeviceRecord &device = *header->device;
  KIRQL irql;
  KeAcquireSpinLock(&device.lock, &irql);
  // The list is read under device.lock because creates and deletions change it.
  PVOID first = device.factories.empty() ? nullptr : &device.factories.front()->ks;
  KeReleaseSpinLock(&device.lock, irql);
  return first;
}

PVOID KsGetNextSibling(PVOID object) {
  ObjectHeader *header = HeaderOf(object);
  if (header == nullptr || header->kind != ObjectKind::Factory) return nullptr;
  DeviceRecord &device = *header->device;
  auto *record = reinterpret_cast<FactoryRecord *>(header);
  KIRQL irql;
  KeAcquireSpinLock(&device.lock, &irql);
  // A factory no longer in the list has no next sibling.
  auto at = std::find(device.factories.begin(), device.factories.end(), record);
  // With factories [A, B], A's next sibling is B and B's is null.
  PVOID next = at != device.factories.end() && at + 1 != device.factories.end() ? &(*(at + 1))->ks : nullptr;
  KeReleaseSpinLock(&device.lock, irql);
  return next;
}

PKSFILTERFACTORY KsFilterGetParentFilterFactory(PKSFILTER filter) {
  ObjectHeader *header = HeaderOf(filter);
  if (header == nullptr || header->kind != ObjectKind::Filter) return nullptr;
  // Returns the factory this filter was created from, kept in the filter record since
  // DispatchCreate.
  return &reinterpret_cast<FilterRecord *>(header)->factory->ks;
}

}  // extern "C"
