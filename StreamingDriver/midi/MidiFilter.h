// The KS side of a run-time MIDI filter: its dispatch (Create makes the
// filter's FilterObject and lists the filter with the device context's MIDI
// filters, Close unlists it) and the synthesizer properties the Windows MIDI
// stack asks for. Every property answers STATUS_INVALID_DEVICE_REQUEST on a
// filter without context.
//
// | request (get unless said)     | answer                                      |
// |-------------------------------|---------------------------------------------|
// | SYNTH_CAPS (KSP_PIN)          | the MIDI-in pin: {D3F0CE1D-...} "MIDI In "; |
// |                               | any other: {D3F0CE1C-...} "MIDI Out"; flags |
// |                               | external, 1 channel group, voices and audio |
// |                               | channels 0xFFFFFFFF                          |
// | SYNTH_PORTPARAMETERS          | the caller's parameters (after its          |
// |                               | KSNODEPROPERTY) with only channel groups    |
// |                               | valid, and 1 of them; STATUS_MORE_ENTRIES   |
// |                               | when the caller asked for another count     |
// | SYNTH_CHANNELGROUPS get, set  | 1                                           |
// | SYNTH_LATENCYCLOCK            | the performance counter in 100 ns + 4 ms    |
// | SYNTHCLOCK_MASTERCLOCK get    | the performance counter in 100 ns           |
// | SYNTHCLOCK_MASTERCLOCK set    | accepted and ignored                        |
//
// SYNTH_CAPS's pin id is the word after the KSPROPERTY, where a
// KSNODEPROPERTY carries its node id.
#pragma once

#include <ks.h>

namespace MidiFilter {

NTSTATUS Create(PKSFILTER filter, PIRP irp);
NTSTATUS Close(PKSFILTER filter, PIRP irp);

NTSTATUS GetSynthCaps(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS GetPortParameters(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS ChannelGroups(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS GetLatencyClock(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS GetMasterClock(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS SetMasterClock(PIRP irp, PKSIDENTIFIER request, PVOID data);

// The filter's (and its synthesizer nodes') automation table.
extern const KSAUTOMATION_TABLE AutomationTable;

}  // namespace MidiFilter
