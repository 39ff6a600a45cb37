/*
 * Answers the KS synthesizer and synth-clock property requests of a MIDI filter, and lists or
 * unlists each filter instance with the device context on create and close. Each property handler
 * first resolves the filter from the IRP and refuses one without a context. The capability answers
 * are fixed values, and the clock answers come from QueryTime100ns. KS reaches the handlers only
 * through the two property sets in AutomationTable, which the filter descriptor and its
 * synthesizer nodes point to.
 */
#include "MidiFilter.h"

#include <dmusprop.h>

#include <cstring>

#include "AudioFilter.h"
#include "DeviceContext.h"
#include "FilterObject.h"
#include "KernelTime.h"
#include "MidiFilterDescriptorSet.h"

namespace {

// {D3F0CE1C-FFFC-11D1-81B0-0060083316C1}, {D3F0CE1D-FFFC-11D1-81B0-0060083316C1}
constexpr GUID MidiOutSynth = {0xD3F0CE1C, 0xFFFC, 0x11D1, {0x81, 0xB0, 0x00, 0x60, 0x08, 0x33, 0x16, 0xC1}};
constexpr GUID MidiInSynth = {0xD3F0CE1D, 0xFFFC, 0x11D1, {0x81, 0xB0, 0x00, 0x60, 0x08, 0x33, 0x16, 0xC1}};
constexpr ULONGLONG LatencyMs = 4;

// The filter of the request, when it has its context.
PKSFILTER FilterOf(PIRP irp) {
  PKSFILTER filter = KsGetFilterFromIrp(irp);
  return filter != nullptr && filter->Context != nullptr ? filter : nullptr;
}

NTSTATUS Answer(PIRP irp, ULONG bytes) {
  irp->IoStatus.Information = bytes;
  return STATUS_SUCCESS;
}

}  // namespace

namespace MidiFilter {

// The filter is listed with the device context only after FilterObject::Attach succeeds; on
// failure the status goes back to KS and nothing is listed.
NTSTATUS Create(PKSFILTER filter, PIRP) {
  NTSTATUS status = FilterObject::Attach(filter);
  if (NT_SUCCESS(status)) AudioFilter::ContextOf(filter)->AddMidiFilter(filter);
  return status;
}

NTSTATUS Close(PKSFILTER filter, PIRP) {
  AudioFilter::ContextOf(filter)->RemoveMidiFilter(filter);
  return STATUS_SUCCESS;
}

NTSTATUS GetSynthCaps(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  PKSFILTER filter = FilterOf(irp);
  if (filter == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  auto *set = static_cast<MidiFilterDescriptorSet *>(KsFilterGetParentFilterFactory(filter)->Context);
  // The item's minimum request is a KSNODEPROPERTY, whose node id sits where KSP_PIN keeps PinId.
  // InputPinOf gives -1 for an output layout, so no pin matches there and every request gets the
  // output caps. In the both layout, pin 4 gets the input caps and pins 0 to 2 get the output
  // caps.
  bool input = static_cast<LONG>(reinterpret_cast<PKSP_PIN>(request)->PinId) ==
               MidiFilterDescriptorSet::InputPinOf(set->direction);
  auto &caps = *static_cast<PSYNTHCAPS>(data);
  std::memset(&caps, 0, sizeof caps);
  caps.Guid = input ? MidiInSynth : MidiOutSynth;
  caps.Flags = SYNTH_PC_EXTERNAL;
  caps.MaxChannelGroups = 1;
  caps.MaxVoices = 0xFFFFFFFF;
  caps.MaxAudioChannels = 0xFFFFFFFF;
  const char16_t *description = input ? u"MIDI In " : u"MIDI Out";
  // Nine WCHARs copy the eight characters of either string plus its terminator; both strings are
  // padded to the same length for this.
  std::memcpy(caps.Description, description, 9 * sizeof(WCHAR));
  return Answer(irp, sizeof caps);
}

// The published STATUS_MORE_ENTRIES (0x105) for a count the port cannot
// take; some descriptions give 0x106, which is STATUS_NOT_ALL_ASSIGNED.
// Both are success codes.
NTSTATUS GetPortParameters(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  if (FilterOf(irp) == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  SYNTH_PORTPARAMS asked;
  // The caller's parameters follow the KSNODEPROPERTY. The item's minimum request size,
  // KSNODEPROPERTY plus SYNTH_PORTPARAMS, makes KS reject shorter requests before this handler
  // runs.
  std::memcpy(&asked, reinterpret_cast<const UCHAR *>(request) + sizeof(KSNODEPROPERTY), sizeof asked);
  SYNTH_PORTPARAMS answer = asked;
  // Every other valid bit is cleared, so only the channel group count reads as honoured; asking
  // for 4 groups gets 1 back with STATUS_MORE_ENTRIES.
  answer.ValidParams = asked.ValidParams & SYNTH_PORTPARAMS_CHANNELGROUPS;
  answer.ChannelGroups = 1;
  std::memcpy(data, &answer, sizeof answer);
  Answer(irp, sizeof answer);
  return asked.ChannelGroups != 1 ? STATUS_MORE_ENTRIES : STATUS_SUCCESS;
}

NTSTATUS ChannelGroups(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  if (FilterOf(irp) == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  // A set of any count is accepted without effect, because the get answers 1 regardless.
  if ((request->Flags & KSPROPERTY_TYPE_SET) != 0) return STATUS_SUCCESS;
  *static_cast<PULONG>(data) = 1;
  return Answer(irp, sizeof(ULONG));
}

NTSTATUS GetLatencyClock(PIRP irp, PKSIDENTIFIER, PVOID data) {
  if (FilterOf(irp) == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  *static_cast<PULONGLONG>(data) = QueryTime100ns() + LatencyMs * 10'000;
  return Answer(irp, sizeof(ULONGLONG));
}

NTSTATUS GetMasterClock(PIRP irp, PKSIDENTIFIER, PVOID data) {
  if (FilterOf(irp) == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  *static_cast<PULONGLONG>(data) = QueryTime100ns();
  return Answer(irp, sizeof(ULONGLONG));
}

NTSTATUS SetMasterClock(PIRP irp, PKSIDENTIFIER, PVOID) {
  return FilterOf(irp) == nullptr ? STATUS_INVALID_DEVICE_REQUEST : STATUS_SUCCESS;
}

namespace {

const KSPROPERTY_ITEM synthItems[] = {
    {KSPROPERTY_SYNTH_CAPS,
     {&GetSynthCaps},
     sizeof(KSNODEPROPERTY),
     sizeof(SYNTHCAPS),
     {nullptr},
     nullptr,
     0,
     nullptr,
     nullptr,
     0},
    {KSPROPERTY_SYNTH_PORTPARAMETERS,
     {&GetPortParameters},
     sizeof(KSNODEPROPERTY) + sizeof(SYNTH_PORTPARAMS),
     sizeof(SYNTH_PORTPARAMS),
     {nullptr},
     nullptr,
     0,
     nullptr,
     nullptr,
     0},
    {KSPROPERTY_SYNTH_CHANNELGROUPS,
     {&ChannelGroups},
     sizeof(KSNODEPROPERTY),
     sizeof(ULONG),
     {&ChannelGroups},
     nullptr,
     0,
     nullptr,
     nullptr,
     0},
    {KSPROPERTY_SYNTH_LATENCYCLOCK,
     {&GetLatencyClock},
     sizeof(KSNODEPROPERTY),
     sizeof(ULONGLONG),
     {nullptr},
     nullptr,
     0,
     nullptr,
     nullptr,
     0},
};
const KSPROPERTY_ITEM clockItems[] = {
    {KSPROPERTY_SYNTHCLOCK_MASTERCLOCK,
     {&GetMasterClock},
     sizeof(KSPROPERTY),
     sizeof(ULONGLONG),
     {&SetMasterClock},
     nullptr,
     0,
     nullptr,
     nullptr,
     0},
};
// The item counts, 4 and 1, must match the lengths of the arrays above.
const KSPROPERTY_SET sets[] = {{&KSPROPSETID_Synth, 4, synthItems, 0, nullptr},
                               {&KSPROPSETID_SynthClock, 1, clockItems, 0, nullptr}};

}  // namespace

const KSAUTOMATION_TABLE AutomationTable = {2, sizeof(KSPROPERTY_ITEM), sets, 0, 0, nullptr, 0, 0, nullptr, nullptr};

}  // namespace MidiFilter
