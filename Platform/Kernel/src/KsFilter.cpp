// Filter factories and filters: a factory per filter descriptor of the
// device, its interfaces registered per category with the descriptor's
// ReferenceGuid as reference string; a filter per open of such an
// interface, found again through its FILE_OBJECT.
#include <cstdio>

#include "KsObjects.h"
#include "Runtime.h"

namespace Kernel::Ks {

namespace {

// Formats the GUID as its braced, upper-case text form: 38 characters, and the 40-byte buffer also
// holds the terminating NUL.
std::u16string ReferenceText(const GUID &guid) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return std::u16string(text, text + 38);
}

// Folds only ASCII a to z, so names match case-insensitively in ASCII and exactly otherwise.
bool SameText(const std::u16string &a, const std::u16string &b) {
  auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

void FreeFactory(FactoryRecord *factory) {
  factory->header.bag.FreeAll();
  for (UNICODE_STRING &link : factory->links) RtlFreeUnicodeString(&link);
  DeleteRecord(factory, FactoryTag);
}

// The factory an open names by its file name, "\<reference string>".
FactoryRecord *FactoryFor(DeviceRecord &device, PFILE_OBJECT file) {
  // FileName.Length counts bytes, so it is halved into characters; a null buffer gives an empty
  // name. One leading backslash is dropped, so "\{…}" is compared as "{…}". A factory without a
  // ReferenceGuid has an empty reference and matches an open whose name is empty or just "\".
  std::u16string name(file->FileName.Buffer != nullptr ? file->FileName.Buffer : u"",
                      file->FileName.Length / sizeof(WCHAR));
  if (!name.empty() && name[0] == u'\\') name.erase(0, 1);
  for (FactoryRecord *factory : device.factories)
    if (SameText(factory->reference, name)) return factory;
  return nullptr;
}

// Frees the filter and its bag and completes its create or close; a device
// removed while the filter was open is deleted with its last filter.
NTSTATUS FreeFilter(DeviceRecord &device, FilterRecord *filter, PIRP irp, NTSTATUS status) {
  // FsContext is cleared first so FilterOf on this file finds nothing from here on. The count
  // drops under the device lock, paired with the check in DispatchCreate, so a removal and the
  // last close cannot both miss deleting the device. The device is deleted only after the IRP is
  // completed.
  filter->file->FsContext = nullptr;
  filter->header.bag.FreeAll();
  DeleteRecord(filter, FilterTag);
  bool deleteDevice;
  {
    KIRQL irql;
    KeAcquireSpinLock(&device.lock, &irql);
    deleteDevice = --device.openFilters == 0 && device.removed;
    KeReleaseSpinLock(&device.lock, irql);
  }
  Complete(irp, status);
  if (deleteDevice) DeleteDevice(&device);
  return status;
}

}  // namespace

// Each factory is pushed onto the device before its interfaces are registered. If a registration
// fails, the factory stays recorded with the links it already has, so FreeFactories still frees
// it.
NTSTATUS CreateFactories(DeviceRecord &device) {
  const KSDEVICE_DESCRIPTOR &descriptor = *device.ks.Descriptor;
  for (ULONG i = 0; i < descriptor.FilterDescriptorsCount; ++i) {
    const KSFILTER_DESCRIPTOR *filter = descriptor.FilterDescriptors[i];
    auto *factory = NewRecord<FactoryRecord>(FactoryTag);
    if (factory == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    InitializeHeader(factory->header, ObjectKind::Factory, &device);
    factory->ks.FilterDescriptor = filter;
    factory->ks.Bag = &factory->header.bag;
    // Without a ReferenceGuid the reference stays empty, and the interfaces are registered with a
    // zero-length reference string.
    if (filter->ReferenceGuid != nullptr) factory->reference = ReferenceText(*filter->ReferenceGuid);
    device.factories.push_back(factory);
    // Borrows the factory's own buffer without a terminating NUL; Length and MaximumLength are in
    // bytes.
    UNICODE_STRING reference{static_cast<USHORT>(factory->reference.size() * sizeof(WCHAR)),
                             static_cast<USHORT>(factory->reference.size() * sizeof(WCHAR)),
                             factory->reference.data()};
    for (ULONG c = 0; c < filter->CategoriesCount; ++c) {
      UNICODE_STRING link{};
      NTSTATUS status =
          IoRegisterDeviceInterface(device.ks.PhysicalDeviceObject, &filter->Categories[c], &reference, &link);
      if (!NT_SUCCESS(status)) return status;
      factory->links.push_back(link);
    }
  }
  return STATUS_SUCCESS;
}

// Factories already in the requested state are skipped, so each link changes state only on a real
// change.
void SetFactoriesState(DeviceRecord &device, bool enabled) {
  for (FactoryRecord *factory : device.factories) {
    if (factory->enabled == enabled) continue;
    factory->enabled = enabled;
    for (UNICODE_STRING &link : factory->links) IoSetDeviceInterfaceState(&link, enabled);
  }
}

// The interfaces are disabled before FreeFactory releases their link strings.
void FreeFactories(DeviceRecord &device) {
  SetFactoriesState(device, false);
  for (FactoryRecord *factory : device.factories) FreeFactory(factory);
  device.factories.clear();
}

// Reads the header's kind at the start of the record, so a FsContext holding another kind of
// record gives null.
FilterRecord *FilterOf(PFILE_OBJECT file) {
  if (file == nullptr || file->FsContext == nullptr) return nullptr;
  auto *filter = static_cast<FilterRecord *>(file->FsContext);
  return filter->header.kind == ObjectKind::Filter ? filter : nullptr;
}

NTSTATUS DispatchCreate(PDEVICE_OBJECT fdo, PIRP irp) {
  DeviceRecord &device = *DeviceOf(fdo);
  auto file = static_cast<PFILE_OBJECT>(IoGetCurrentIrpStackLocation(irp)->FileObject);
  FactoryRecord *factory = file != nullptr ? FactoryFor(device, file) : nullptr;
  // A create with no file object, or with a name that matches no factory's reference, fails here
  // before anything is allocated.
  if (factory == nullptr) return Complete(irp, STATUS_OBJECT_NAME_NOT_FOUND);
  auto *filter = NewRecord<FilterRecord>(FilterTag);
  // The filter is allocated before the count is raised, so a failed allocation leaves openFilters
  // untouched.
  if (filter == nullptr) return Complete(irp, STATUS_INSUFFICIENT_RESOURCES);
  // A removed device kept for its open filters takes no new one: Windows
  // refuses a create to a device object whose removal was processed with
  // STATUS_NO_SUCH_DEVICE before any driver sees it.
  bool removed;
  {
    KIRQL irql;
    KeAcquireSpinLock(&device.lock, &irql);
    removed = device.removed;
    if (!removed) ++device.openFilters;
    KeReleaseSpinLock(&device.lock, irql);
  }
  if (removed) {
    DeleteRecord(filter, FilterTag);
    return Complete(irp, STATUS_NO_SUCH_DEVICE);
  }
  InitializeHeader(filter->header, ObjectKind::Filter, &device);
  KeInitializeSpinLock(&filter->eventLock);
  KeInitializeSpinLock(&filter->queueLock);
  filter->ks.Descriptor = factory->ks.FilterDescriptor;
  filter->ks.Bag = &filter->header.bag;
  filter->factory = factory;
  filter->file = file;
  // FsContext is set before the minidriver's Create runs, so KsGetFilterFromIrp already finds the
  // filter inside that callback.
  file->FsContext = filter;
  const KSFILTER_DISPATCH *dispatch = filter->ks.Descriptor->Dispatch;
  NTSTATUS status = dispatch != nullptr && dispatch->Create != nullptr ? dispatch->Create(&filter->ks, irp)
                                                                        : STATUS_SUCCESS;
  if (NT_SUCCESS(status)) return Complete(irp, STATUS_SUCCESS);
  // A refused create leaves nothing behind: the bag goes with the filter.
  return FreeFilter(device, filter, irp, status);
}

// The filter's Close, then its events and its bag go.
NTSTATUS DispatchClose(PDEVICE_OBJECT fdo, PIRP irp) {
  DeviceRecord &device = *DeviceOf(fdo);
  auto file = static_cast<PFILE_OBJECT>(IoGetCurrentIrpStackLocation(irp)->FileObject);
  FilterRecord *filter = FilterOf(file);
  // A file with no filter, such as one whose create failed, closes with success and nothing to
  // free.
  if (filter == nullptr) return Complete(irp, STATUS_SUCCESS);
  const KSFILTER_DISPATCH *dispatch = filter->ks.Descriptor->Dispatch;
  if (dispatch != nullptr && dispatch->Close != nullptr) dispatch->Close(&filter->ks, irp);
  // Runs before FreeFilter destroys the events vector, whose entries hold referenced events.
  DropEvents(*filter, nullptr);
  return FreeFilter(device, filter, irp, STATUS_SUCCESS);
}

// Only requests on a filter's file are served: property and event IOCTLs go to their handlers, and
// every other code, stream requests included, is refused.
NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  FilterRecord *filter = FilterOf(static_cast<PFILE_OBJECT>(stack->FileObject));
  if (filter == nullptr) return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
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

// Looks up the file object in the IRP's current stack location and returns the KSFILTER inside its
// record, or null when the file is not an open filter.
extern "C" PKSFILTER KsGetFilterFromIrp(PIRP irp) {
  Kernel::Ks::FilterRecord *filter =
      Kernel::Ks::FilterOf(static_cast<PFILE_OBJECT>(IoGetCurrentIrpStackLocation(irp)->FileObject));
  return filter != nullptr ? &filter->ks : nullptr;
}
