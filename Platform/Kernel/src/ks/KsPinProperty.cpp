// The stand-in's own property items: a filter's KSPROPSETID_Pin
// DATAINTERSECTION (each caller range, in order, against each matching
// range of the pin, through the pin's intersect handler; the first answer
// other than STATUS_NO_MATCH holds, a size query included), and a pin's
// KSPROPSETID_Connection STATE (walked one state at a time) and
// KSPROPSETID_Stream MASTERCLOCK. The stand-in has one clock, the kernel's:
// a non-null clock handle makes it the pin's master clock, a null one
// leaves the pin without. KSPROPSETID_Connection DATAFORMAT reads the
// pin's format, or changes it through the pin's SetDataFormat.
#include <cstring>

#include "KsObjects.h"

namespace Kernel::Ks {

namespace {

bool MatchesOrWildcard(const GUID &a, const GUID &b) {
  return a == KSDATAFORMAT_TYPE_WILDCARD || b == KSDATAFORMAT_TYPE_WILDCARD || a == b;
}

PFILE_OBJECT FileOf(PIRP irp) { return static_cast<PFILE_OBJECT>(IoGetCurrentIrpStackLocation(irp)->FileObject); }

NTSTATUS IntersectHandler(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  FilterRecord &filter = *FilterOf(FileOf(irp));
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG inputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
  ULONG outputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
  auto *pinRequest = reinterpret_cast<PKSP_PIN>(request);
  const KSFILTER_DESCRIPTOR &descriptor = *filter.ks.Descriptor;
  if (pinRequest->PinId >= descriptor.PinDescriptorsCount) return STATUS_INVALID_PARAMETER;
  const KSPIN_DESCRIPTOR_EX &pin = descriptor.PinDescriptors[pinRequest->PinId];
  auto *items = reinterpret_cast<PKSMULTIPLE_ITEM>(pinRequest + 1);
  if (items->Size < sizeof(KSMULTIPLE_ITEM) || items->Size > inputLength - sizeof(KSP_PIN))
    return STATUS_INVALID_BUFFER_SIZE;
  auto *cursor = reinterpret_cast<PUCHAR>(items + 1);
  ULONG left = items->Size - sizeof(KSMULTIPLE_ITEM);
  for (ULONG i = 0; i < items->Count; ++i) {
    auto *caller = reinterpret_cast<PKSDATARANGE>(cursor);
    if (left < sizeof(KSDATARANGE) || caller->FormatSize < sizeof(KSDATARANGE) || caller->FormatSize > left)
      return STATUS_INVALID_BUFFER_SIZE;
    for (ULONG r = 0; r < pin.PinDescriptor.DataRangesCount && pin.IntersectHandler != nullptr; ++r) {
      PKSDATARANGE range = pin.PinDescriptor.DataRanges[r];
      if (!MatchesOrWildcard(range->MajorFormat, caller->MajorFormat) || !MatchesOrWildcard(range->SubFormat, caller->SubFormat) ||
          !MatchesOrWildcard(range->Specifier, caller->Specifier))
        continue;
      ULONG size = 0;
      NTSTATUS status =
          pin.IntersectHandler(&filter.ks, irp, pinRequest, caller, range, outputLength, data, &size);
      if (status != STATUS_NO_MATCH) {
        irp->IoStatus.Information = size;
        return status;
      }
    }
    ULONG step = (caller->FormatSize + 7) & ~7u;
    if (i + 1 == items->Count) break;
    if (step >= left) return STATUS_INVALID_BUFFER_SIZE;  // more ranges told than sent
    cursor += step;
    left -= step;
  }
  return STATUS_NO_MATCH;
}

NTSTATUS GetState(PIRP irp, PKSIDENTIFIER, PVOID data) {
  PinRecord &pin = *PinOf(FileOf(irp));
  *static_cast<PKSSTATE>(data) = pin.ks.DeviceState;
  irp->IoStatus.Information = sizeof(KSSTATE);
  return STATUS_SUCCESS;
}

// The caller's value is read as a number: one outside KSSTATE is no state
// (loading it as the enum would be undefined).
NTSTATUS SetState(PIRP irp, PKSIDENTIFIER, PVOID data) {
  ULONG target;
  std::memcpy(&target, data, sizeof target);
  if (target > KSSTATE_RUN) return STATUS_INVALID_PARAMETER;
  return WalkState(*PinOf(FileOf(irp)), static_cast<KSSTATE>(target));
}

NTSTATUS GetFormat(PIRP irp, PKSIDENTIFIER, PVOID data) {
  PinRecord &pin = *PinOf(FileOf(irp));
  ULONG size = pin.ks.ConnectionFormat->FormatSize;
  if (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength < size) {
    irp->IoStatus.Information = size;
    return STATUS_BUFFER_OVERFLOW;
  }
  std::memcpy(data, pin.ks.ConnectionFormat, size);
  irp->IoStatus.Information = size;
  return STATUS_SUCCESS;
}

// A format that claims more bytes than the request carries is refused.
NTSTATUS SetFormat(PIRP irp, PKSIDENTIFIER, PVOID data) {
  const auto &format = *static_cast<const KSDATAFORMAT *>(data);
  ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
  if (format.FormatSize < sizeof(KSDATAFORMAT) || format.FormatSize > length) return STATUS_INVALID_PARAMETER;
  return ChangeFormat(*PinOf(FileOf(irp)), format);
}

NTSTATUS SetMasterClock(PIRP irp, PKSIDENTIFIER, PVOID data) {
  PinRecord &pin = *PinOf(FileOf(irp));
  pin.hasClock = *static_cast<PHANDLE>(data) != nullptr;
  return STATUS_SUCCESS;
}

const KSPROPERTY_ITEM kPinItems[] = {
    {KSPROPERTY_PIN_DATAINTERSECTION, {&IntersectHandler}, sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM), 0,
     {nullptr}, nullptr, 0, nullptr, nullptr, 0},
};
const KSPROPERTY_SET kFilterSets[] = {{&KSPROPSETID_Pin, 1, kPinItems, 0, nullptr}};
const KSAUTOMATION_TABLE kFilterTable = {1, sizeof(KSPROPERTY_ITEM), kFilterSets, 0, 0, nullptr, 0, 0, nullptr,
                                         nullptr};

const KSPROPERTY_ITEM kConnectionItems[] = {
    {KSPROPERTY_CONNECTION_STATE,
     {&GetState},
     sizeof(KSPROPERTY),
     sizeof(KSSTATE),
     {&SetState},
     nullptr,
     0,
     nullptr,
     nullptr,
     0},
    {KSPROPERTY_CONNECTION_DATAFORMAT,
     {&GetFormat},
     sizeof(KSPROPERTY),
     sizeof(KSDATAFORMAT),
     {&SetFormat},
     nullptr,
     0,
     nullptr,
     nullptr,
     0},
};
const KSPROPERTY_ITEM kStreamItems[] = {
    {KSPROPERTY_STREAM_MASTERCLOCK, {nullptr}, sizeof(KSPROPERTY), sizeof(HANDLE), {&SetMasterClock}, nullptr, 0,
     nullptr, nullptr, 0},
};
const KSPROPERTY_SET kPinSets[] = {{&KSPROPSETID_Connection, 2, kConnectionItems, 0, nullptr},
                                   {&KSPROPSETID_Stream, 1, kStreamItems, 0, nullptr}};
const KSAUTOMATION_TABLE kPinTable = {2, sizeof(KSPROPERTY_ITEM), kPinSets, 0, 0, nullptr, 0, 0, nullptr, nullptr};

}  // namespace

NTSTATUS HandleProperty(FilterRecord &filter, PIRP irp) {
  const KSFILTER_DESCRIPTOR &descriptor = *filter.ks.Descriptor;
  return DispatchProperty(descriptor.AutomationTable, kFilterTable, descriptor.ComponentId, irp);
}

NTSTATUS HandlePinProperty(PinRecord &pin, PIRP irp) {
  return DispatchProperty(pin.ks.Descriptor->AutomationTable, kPinTable, nullptr, irp);
}

}  // namespace Kernel::Ks
