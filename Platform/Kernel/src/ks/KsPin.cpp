// Pins: a create relative to a filter's handle names KSSTRING_Pin, then
// carries a KSPIN_CONNECT and the pin's KSDATAFORMAT. The pin id and its
// possible instances are checked, the format is matched against the pin's
// data ranges, SetDataFormat is asked with each matching range until one
// does not answer STATUS_NO_MATCH, and only then Create runs. Requests on
// the pin's handle are its properties and its frames; its cleanup walks
// its state down to STOP and drops the frames it never took.
#include <cstring>

#include "KsObjects.h"
#include "Runtime.h"

namespace Kernel::Ks {

namespace {

constexpr ULONG FormatTag = PoolTag("KsPf");

bool Matches(const GUID &range, const GUID &format) {
  return range == KSDATAFORMAT_TYPE_WILDCARD || format == KSDATAFORMAT_TYPE_WILDCARD || range == format;
}

bool RangeMatches(const KSDATARANGE &range, const KSDATAFORMAT &format) {
  return Matches(range.MajorFormat, format.MajorFormat) && Matches(range.SubFormat, format.SubFormat) &&
         Matches(range.Specifier, format.Specifier);
}

// The connect and its format from the create's name: "[\]KSSTRING_Pin\"
// and the bytes. False when the name is no pin create or lies about sizes.
bool ParseConnect(PFILE_OBJECT file, KSPIN_CONNECT &connect, std::vector<UCHAR> &format) {
  const auto *name = reinterpret_cast<const UCHAR *>(file->FileName.Buffer);
  ULONG length = file->FileName.Length;
  if (name == nullptr) return false;
  if (length >= 2 && name[0] == '\\' && name[1] == 0) {
    name += 2;
    length -= 2;
  }
  constexpr std::u16string_view kPin = KSSTRING_Pin;
  constexpr ULONG prefix = (kPin.size() + 1) * sizeof(WCHAR);
  if (length < prefix + sizeof(KSPIN_CONNECT) + sizeof(KSDATAFORMAT)) return false;
  std::u16string text(kPin.size() + 1, u'\0');
  std::memcpy(text.data(), name, prefix);
  auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
  for (size_t i = 0; i < kPin.size(); ++i)
    if (upper(text[i]) != kPin[i]) return false;
  if (text[kPin.size()] != u'\\') return false;
  std::memcpy(&connect, name + prefix, sizeof connect);
  KSDATAFORMAT header;
  std::memcpy(&header, name + prefix + sizeof connect, sizeof header);
  ULONG rest = length - prefix - static_cast<ULONG>(sizeof connect);
  if (header.FormatSize < sizeof(KSDATAFORMAT) || header.FormatSize > rest) return false;
  format.assign(name + prefix + sizeof connect, name + prefix + sizeof connect + header.FormatSize);
  return true;
}

ULONG OpenInstances(FilterRecord &filter, ULONG id) {
  ULONG count = 0;
  for (PinRecord *pin : filter.pins)
    if (pin->ks.Id == id) ++count;
  return count;
}

void FreePin(PinRecord *pin) {
  pin->header.bag.FreeAll();
  if (pin->ks.ConnectionFormat != nullptr) ExFreePoolWithTag(pin->ks.ConnectionFormat, FormatTag);
  DeleteRecord(pin, PinTag);
}

// SetDataFormat with each range the format matches, until one answers other
// than STATUS_NO_MATCH; without SetDataFormat the first matching range holds.
NTSTATUS AgreeFormat(PinRecord &pin, PKSDATAFORMAT oldFormat = nullptr) {
  const KSPIN_DESCRIPTOR_EX &descriptor = *pin.ks.Descriptor;
  const KSPIN_DISPATCH *dispatch = descriptor.Dispatch;
  for (ULONG r = 0; r < descriptor.PinDescriptor.DataRangesCount; ++r) {
    const KSDATARANGE &range = *descriptor.PinDescriptor.DataRanges[r];
    if (!RangeMatches(range, *pin.ks.ConnectionFormat)) continue;
    if (dispatch == nullptr || dispatch->SetDataFormat == nullptr) return STATUS_SUCCESS;
    NTSTATUS status = dispatch->SetDataFormat(&pin.ks, oldFormat, nullptr, &range, nullptr);
    if (status != STATUS_NO_MATCH) return status;
  }
  return STATUS_NO_MATCH;
}

void SetDeviceState(PinRecord &pin, KSSTATE state) {
  KIRQL irql;
  KeAcquireSpinLock(&pin.lock, &irql);
  pin.ks.DeviceState = state;
  KeReleaseSpinLock(&pin.lock, irql);
}

void Unlink(FilterRecord &filter, PinRecord *pin, bool &closeFilter) {
  KIRQL irql;
  KeAcquireSpinLock(&filter.pinLock, &irql);
  std::erase(filter.pins, pin);
  closeFilter = filter.pins.empty() && filter.closeDeferred;
  KeReleaseSpinLock(&filter.pinLock, irql);
}

}  // namespace

PinRecord *PinOf(PFILE_OBJECT file) {
  if (file == nullptr || file->FsContext == nullptr) return nullptr;
  auto *pin = static_cast<PinRecord *>(file->FsContext);
  return pin->header.kind == ObjectKind::Pin ? pin : nullptr;
}

PinRecord *PinOf(PKSPIN pin) {
  ObjectHeader *header = HeaderOf(pin);
  return header != nullptr && header->kind == ObjectKind::Pin ? reinterpret_cast<PinRecord *>(header) : nullptr;
}

NTSTATUS CreatePin(DeviceRecord &device, FilterRecord &filter, PFILE_OBJECT file, PIRP irp) {
  KSPIN_CONNECT connect;
  std::vector<UCHAR> format;
  if (!ParseConnect(file, connect, format)) return STATUS_INVALID_PARAMETER;
  const KSFILTER_DESCRIPTOR &descriptor = *filter.ks.Descriptor;
  if (connect.PinId >= descriptor.PinDescriptorsCount) return STATUS_INVALID_PARAMETER;
  const KSPIN_DESCRIPTOR_EX &pinDescriptor = descriptor.PinDescriptors[connect.PinId];
  // Process runs at DISPATCH_LEVEL only.
  if (pinDescriptor.Dispatch != nullptr && pinDescriptor.Dispatch->Process != nullptr &&
      !(pinDescriptor.Flags & KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING)) {
    Runtime::Trace("pin create: a pin that processes below DISPATCH_LEVEL is not supported");
    return STATUS_NOT_SUPPORTED;
  }
  auto *pin = NewRecord<PinRecord>(PinTag);
  if (pin == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  InitializeHeader(pin->header, ObjectKind::Pin, &device);
  KeInitializeSpinLock(&pin->lock);
  pin->filter = &filter;
  pin->file = file;
  KSPIN &ks = pin->ks;
  ks.Descriptor = &pinDescriptor;
  ks.Bag = &pin->header.bag;
  ks.Id = connect.PinId;
  ks.Communication = pinDescriptor.PinDescriptor.Communication;
  ks.ConnectionInterface = connect.Interface;
  ks.ConnectionMedium = connect.Medium;
  ks.ConnectionPriority = connect.Priority;
  ks.StreamHeaderSize = sizeof(KSSTREAM_HEADER);
  ks.DataFlow = pinDescriptor.PinDescriptor.DataFlow;
  ks.ConnectionFormat = static_cast<PKSDATAFORMAT>(ExAllocatePoolWithTag(NonPagedPoolNx, format.size(), FormatTag));
  pin->edge.Pin = &ks;
  InitializeProcessing(*pin);
  if (ks.ConnectionFormat == nullptr) {
    FreePin(pin);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  std::memcpy(ks.ConnectionFormat, format.data(), format.size());
  // The instance check and the listing are one step, so that two creates
  // cannot both pass it.
  NTSTATUS status = STATUS_SUCCESS;
  {
    KIRQL irql;
    KeAcquireSpinLock(&filter.pinLock, &irql);
    if (OpenInstances(filter, ks.Id) >= pinDescriptor.InstancesPossible)
      status = STATUS_DEVICE_BUSY;
    else
      filter.pins.push_back(pin);
    KeReleaseSpinLock(&filter.pinLock, irql);
  }
  if (NT_SUCCESS(status)) status = AgreeFormat(*pin);
  const KSPIN_DISPATCH *dispatch = pinDescriptor.Dispatch;
  if (NT_SUCCESS(status) && dispatch != nullptr && dispatch->Create != nullptr) status = dispatch->Create(&ks, irp);
  if (!NT_SUCCESS(status)) {
    bool closeFilter;
    Unlink(filter, pin, closeFilter);
    FreePin(pin);
    return status;
  }
  file->FsContext = pin;
  return STATUS_SUCCESS;
}

// The pin's DeviceState is the new state while SetDeviceState runs, so
// that processing asked for from there sees it; a refused step goes back.
// Reaching STOP flushes the queue, as AVStream does: once processing has
// finished, the frames still waiting complete with STATUS_CANCELLED (frames
// the minidriver holds by clones complete as it lets them go).
NTSTATUS WalkState(PinRecord &pin, KSSTATE target) {
  const KSPIN_DISPATCH *dispatch = pin.ks.Descriptor->Dispatch;
  pin.ks.ClientState = target;
  while (pin.ks.DeviceState != target) {
    KSSTATE from = pin.ks.DeviceState;
    auto to = static_cast<KSSTATE>(target > from ? from + 1 : from - 1);
    SetDeviceState(pin, to);
    NTSTATUS status = dispatch != nullptr && dispatch->SetDeviceState != nullptr
                          ? dispatch->SetDeviceState(&pin.ks, to, from)
                          : STATUS_SUCCESS;
    if (!NT_SUCCESS(status)) {
      SetDeviceState(pin, from);
      pin.ks.ClientState = from;
      return status;
    }
    if (to == KSSTATE_STOP) {
      WaitForProcessing(pin);
      DropFrames(pin, STATUS_CANCELLED);
    }
  }
  // A pin that may initiate processing is processed when it comes to run
  // with frames waiting.
  if (target == KSSTATE_RUN && !(pin.ks.Descriptor->Flags & KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING) &&
      HasFrameAtEdge(pin))
    KsPinAttemptProcessing(&pin.ks, TRUE);
  return STATUS_SUCCESS;
}

NTSTATUS ChangeFormat(PinRecord &pin, const KSDATAFORMAT &format) {
  auto *copy = static_cast<PKSDATAFORMAT>(ExAllocatePoolWithTag(NonPagedPoolNx, format.FormatSize, FormatTag));
  if (copy == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  std::memcpy(copy, &format, format.FormatSize);
  PKSDATAFORMAT old = pin.ks.ConnectionFormat;
  pin.ks.ConnectionFormat = copy;
  NTSTATUS status = AgreeFormat(pin, old);
  PKSDATAFORMAT unused = NT_SUCCESS(status) ? old : copy;
  if (!NT_SUCCESS(status)) pin.ks.ConnectionFormat = old;
  ExFreePoolWithTag(unused, FormatTag);
  return status;
}

void CleanupPin(PinRecord &pin) {
  {
    KIRQL irql;
    KeAcquireSpinLock(&pin.lock, &irql);
    pin.cleanedUp = true;
    KeReleaseSpinLock(&pin.lock, irql);
  }
  WaitForProcessing(pin);
  WalkState(pin, KSSTATE_STOP);
  DropFrames(pin, STATUS_CANCELLED);
}

NTSTATUS ClosePin(DeviceRecord &device, PinRecord *pin, PIRP irp) {
  if (!pin->cleanedUp) CleanupPin(*pin);
  const KSPIN_DISPATCH *dispatch = pin->ks.Descriptor->Dispatch;
  if (dispatch != nullptr && dispatch->Close != nullptr) dispatch->Close(&pin->ks, irp);
  DropClones(*pin);
  pin->file->FsContext = nullptr;
  FilterRecord &filter = *pin->filter;
  bool closeFilter;
  Unlink(filter, pin, closeFilter);
  FreePin(pin);
  bool deleteDevice = closeFilter && FinishFilterClose(device, &filter, irp, true);
  return CompleteClosing(device, irp, STATUS_SUCCESS, deleteDevice);
}

NTSTATUS PinDeviceControl(PinRecord &pin, PIRP irp) {
  switch (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_KS_PROPERTY:
      return HandlePinProperty(pin, irp);
    case IOCTL_KS_READ_STREAM:
    case IOCTL_KS_WRITE_STREAM:
      return QueueRequest(pin, irp);
    default:
      return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  }
}

}  // namespace Kernel::Ks

using namespace Kernel::Ks;

extern "C" {

PKSPIN KsGetPinFromIrp(PIRP irp) {
  PinRecord *pin = PinOf(static_cast<PFILE_OBJECT>(IoGetCurrentIrpStackLocation(irp)->FileObject));
  return pin != nullptr ? &pin->ks : nullptr;
}

PKSFILTER KsPinGetParentFilter(PKSPIN pin) {
  PinRecord *record = PinOf(pin);
  return record != nullptr ? &record->filter->ks : nullptr;
}

}  // extern "C"
