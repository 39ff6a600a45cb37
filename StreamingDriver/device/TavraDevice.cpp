/*
 * Implements the product's clock sources from a fixed three-entry table. The table is reported
 * with the current source marked, and a source is selected by sending FirstSelectorValue plus its
 * index through the device core.
 */
#include "TavraDevice.h"

#include <cstring>

namespace {

struct ClockSource {
  LONG kind;
  ULONG external;
  const char *name;
};
constexpr LONG InternalKind = -1;
constexpr LONG DigitalInputKind = 5;
constexpr ClockSource ClockSources[UsbAudioDevice::ClockSourceCount] = {
    {InternalKind, 0, "Internal"}, {DigitalInputKind, 1, "AES/EBU"}, {DigitalInputKind, 1, "S/PDIF"}};

}  // namespace

TavraDevice::TavraDevice(DeviceRef *device) : UsbAudioDevice(device, UsbAudioMode) {
  CapabilitiesRecord record;
  InitCapabilities(0, &record);
  SetCapabilities(record);
  MidiPortRecord ports;
  InitMidiConfig(0, &ports);
  SetMidiConfig(ports);
}

ULONG TavraDevice::GetClockSources(DirectClockSourceList *list) {
  // The memset zeroes every entry, and the copy stops one byte short, so each name stays
  // terminated.
  std::memset(list, 0, sizeof *list);
  list->count = ClockSourceCount;
  const ULONG selected = ClockSource();
  for (ULONG i = 0; i < ClockSourceCount; ++i) {
    DirectClockSource &entry = list->entries[i];
    entry.index = i;
    entry.kind = ClockSources[i].kind;
    entry.external = ClockSources[i].external;
    entry.selected = i == selected ? 1 : 0;
    std::strncpy(entry.name, ClockSources[i].name, sizeof entry.name - 1);
  }
  return selected;
}

NTSTATUS TavraDevice::SelectClockSource(ULONG index) {
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  // The model records the new source only when the device accepted the selector.
  if (index != ClockSource() && index < ClockSourceCount) {
    status = GetCore().SetClockSelector(FirstSelectorValue + index);
    if (NT_SUCCESS(status)) ClockSourceSelected(index);
  }
  // Runs on every path, including refusals, so the poll timer always follows the current source.
  UpdatePollTimer();
  return status;
}
