/*
 * Holds the constant KS descriptors of the three MIDI filter layouts, and the small per-factory
 * object that records a layout's direction and port numbers. Pins, data ranges, nodes and
 * connections are namespace constants. Layout assembles each filter descriptor, and the layouts
 * array is indexed by Direction. Build allocates a factory's MidiFilterDescriptorSet, which
 * travels as the factory context so that pins and properties can find their ports, and Free
 * deletes it.
 */
#include "MidiFilterDescriptorSet.h"

#include <dmusprop.h>
#include <ksmedia.h>

#include <new>

#include "DriverIdentity.h"
#include "MidiFilter.h"
#include "MidiPins.h"
#include "PoolTags.h"

namespace {

constexpr GUID MidiFactoryReference = {0x456DC892, 0x44B5, 0x4220, {0x9C, 0x43, 0x87, 0x69, 0x7C, 0x5A, 0x09, 0x7C}};
// {185FEDF8-9905-11D1-95A9-00C04FB925D3}
constexpr GUID MidiOutPinName = {0x185FEDF8, 0x9905, 0x11D1, {0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}};
// {A4DF0EB5-BAC9-11D2-B7A8-0060083316C1}
constexpr GUID DirectMusicOutPinName = {0xA4DF0EB5, 0xBAC9, 0x11D2, {0xB7, 0xA8, 0x00, 0x60, 0x08, 0x33, 0x16, 0xC1}};
// {B2EC0A7D-BAC9-11D2-B7A8-0060083316C1}
constexpr GUID MidiInPinName = {0xB2EC0A7D, 0xBAC9, 0x11D2, {0xB7, 0xA8, 0x00, 0x60, 0x08, 0x33, 0x16, 0xC1}};

const GUID inputCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE};
const GUID outputCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_RENDER};
const GUID bothCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_RENDER, KSCATEGORY_CAPTURE};

const KSPIN_INTERFACE interfaces[] = {{{{KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0}}}};
const KSPIN_MEDIUM mediums[] = {{{{KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0}}}};

// The technology is a port, Channels and Notes are left 0, and the channel mask 0xFFFF sets one
// bit for each of the 16 MIDI channels.
constexpr KSDATARANGE_MUSIC MusicRange(const GUID &subFormat) {
  return {{{sizeof(KSDATARANGE_MUSIC), 0, 0, 0, KSDATAFORMAT_TYPE_MUSIC, subFormat, KSDATAFORMAT_SPECIFIER_NONE}},
          KSMUSIC_TECHNOLOGY_PORT,
          0,
          0,
          0xFFFF};
}
const KSDATARANGE_MUSIC midiRange = MusicRange(KSDATAFORMAT_SUBTYPE_MIDI);
const KSDATARANGE_MUSIC directMusicRange = MusicRange(KSDATAFORMAT_SUBTYPE_DIRECTMUSIC);
const PKSDATARANGE midiRanges[] = {const_cast<PKSDATARANGE>(&midiRange.DataRange)};
const PKSDATARANGE directMusicRanges[] = {const_cast<PKSDATARANGE>(&directMusicRange.DataRange)};
// The MIDI-in pin offers both subformats, while each out pin carries only one; that is why output
// layouts have two streaming pins.
const PKSDATARANGE inputRanges[] = {const_cast<PKSDATARANGE>(&midiRange.DataRange),
                                    const_cast<PKSDATARANGE>(&directMusicRange.DataRange)};

const KSDATARANGE bridgeRange = {{sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_MUSIC, KSDATAFORMAT_SUBTYPE_MIDI_BUS,
                                  KSDATAFORMAT_SPECIFIER_NONE}};
const PKSDATARANGE bridgeRanges[] = {const_cast<PKSDATARANGE>(&bridgeRange)};

constexpr ULONG StreamingFlags = KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY | KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING;

// Each streaming pin is a sink that a client connects to, with up to four instances, none
// required, and formats negotiated by MidiPin::DataIntersection. The two flags keep processing to
// the run state and allow it at dispatch level.
KSPIN_DESCRIPTOR_EX StreamingPin(const KSPIN_DISPATCH *dispatch, ULONG rangeCount, const PKSDATARANGE *ranges,
                                 KSPIN_DATAFLOW flow, const GUID *name) {
  KSPIN_DESCRIPTOR_EX pin{};
  pin.Dispatch = dispatch;
  pin.PinDescriptor = {
      1, interfaces, 1, mediums, rangeCount, ranges, flow, KSPIN_COMMUNICATION_SINK, &KSCATEGORY_AUDIO, name, {}};
  pin.Flags = StreamingFlags;
  pin.InstancesPossible = 4;
  pin.InstancesNecessary = 0;
  pin.IntersectHandler = &MidiPin::DataIntersection;
  return pin;
}

// A bridge pin gets no dispatch, no category and no name, and its communication is none, so no
// instance of it can be created; it only gives the topology an end point.
KSPIN_DESCRIPTOR_EX BridgePin(KSPIN_DATAFLOW flow) {
  KSPIN_DESCRIPTOR_EX pin{};
  pin.PinDescriptor = {1,       interfaces, 1, mediums, 1, bridgeRanges, flow, KSPIN_COMMUNICATION_NONE,
                       nullptr, nullptr,    {}};
  return pin;
}

const KSPIN_DESCRIPTOR_EX midiOut =
    StreamingPin(&MidiOutPin::Dispatch, 1, midiRanges, KSPIN_DATAFLOW_IN, &MidiOutPinName);
const KSPIN_DESCRIPTOR_EX directMusicOut =
    StreamingPin(&MidiOutPin::Dispatch, 1, directMusicRanges, KSPIN_DATAFLOW_IN, &DirectMusicOutPinName);
const KSPIN_DESCRIPTOR_EX midiIn =
    StreamingPin(&MidiInPin::Dispatch, 2, inputRanges, KSPIN_DATAFLOW_OUT, &MidiInPinName);

// Pin ids are positions in these arrays; InputPinOf's 1 and 4 and the connection tables below
// depend on this order.
const KSPIN_DESCRIPTOR_EX inputPins[] = {BridgePin(KSPIN_DATAFLOW_IN), midiIn};
const KSPIN_DESCRIPTOR_EX outputPins[] = {midiOut, directMusicOut, BridgePin(KSPIN_DATAFLOW_OUT)};
const KSPIN_DESCRIPTOR_EX bothPins[] = {midiOut, directMusicOut, BridgePin(KSPIN_DATAFLOW_OUT),
                                        BridgePin(KSPIN_DATAFLOW_IN), midiIn};

// A layout with n nodes uses the first n of these. Both share one automation table, so properties
// addressed to either node reach MidiFilter's handlers.
const KSNODE_DESCRIPTOR synthNodes[] = {{&MidiFilter::AutomationTable, &KSNODETYPE_SYNTHESIZER, nullptr},
                                        {&MidiFilter::AutomationTable, &KSNODETYPE_SYNTHESIZER, nullptr}};

// As the layouts have always carried them; the input layout names node 0
// without having one.
const KSTOPOLOGY_CONNECTION inputConnections[] = {{KSFILTER_NODE, 0, 0, 1}, {0, 0, KSFILTER_NODE, 1}};
// Pin 0 runs straight to bridge pin 2, while pin 1 goes into input 1 of node 0, and output 0 of
// node 0 goes to pin 2.
const KSTOPOLOGY_CONNECTION outputConnections[] = {
    {KSFILTER_NODE, 0, KSFILTER_NODE, 2}, {KSFILTER_NODE, 1, 0, 1}, {0, 0, KSFILTER_NODE, 2}};
// The output side as above, then bridge pin 3 into input 1 of node 1, and output 0 of node 1 out
// to MIDI-in pin 4.
const KSTOPOLOGY_CONNECTION bothConnections[] = {{KSFILTER_NODE, 0, KSFILTER_NODE, 2},
                                                 {KSFILTER_NODE, 1, 0, 1},
                                                 {0, 0, KSFILTER_NODE, 2},
                                                 {KSFILTER_NODE, 3, 1, 1},
                                                 {1, 0, KSFILTER_NODE, 4}};

const KSFILTER_DISPATCH filterDispatch = {&MidiFilter::Create, &MidiFilter::Close, nullptr, nullptr};

// The pin, category and connection counts come from the array extents, so they cannot disagree
// with the arrays.
template <size_t Pins, size_t Categories, size_t Connections>
KSFILTER_DESCRIPTOR Layout(const KSPIN_DESCRIPTOR_EX (&pins)[Pins], const GUID (&categories)[Categories], ULONG nodes,
                           const KSTOPOLOGY_CONNECTION (&connections)[Connections]) {
  KSFILTER_DESCRIPTOR filter{};
  filter.Dispatch = &filterDispatch;
  filter.AutomationTable = &MidiFilter::AutomationTable;
  filter.Version = KSFILTER_DESCRIPTOR_VERSION;
  filter.ReferenceGuid = &MidiFactoryReference;
  filter.PinDescriptorsCount = Pins;
  filter.PinDescriptorSize = sizeof(KSPIN_DESCRIPTOR_EX);
  filter.PinDescriptors = pins;
  filter.CategoriesCount = Categories;
  filter.Categories = categories;
  filter.NodeDescriptorsCount = nodes;
  filter.NodeDescriptorSize = sizeof(KSNODE_DESCRIPTOR);
  filter.NodeDescriptors = nodes != 0 ? synthNodes : nullptr;
  filter.ConnectionsCount = Connections;
  filter.Connections = connections;
  filter.ComponentId = &DriverComponentId;
  return filter;
}

// The order must follow Direction (Input 0, Output 1, Both 2), since FilterOf indexes this array
// with the enum value.
const KSFILTER_DESCRIPTOR layouts[] = {Layout(inputPins, inputCategories, 0, inputConnections),
                                       Layout(outputPins, outputCategories, 1, outputConnections),
                                       Layout(bothPins, bothCategories, 2, bothConnections)};

}  // namespace

const GUID &MidiFilterDescriptorSet::Reference() { return MidiFactoryReference; }

const KSFILTER_DESCRIPTOR &MidiFilterDescriptorSet::FilterOf(Direction direction) { return layouts[direction]; }

// These ids match inputPins and bothPins; -1 never equals a pin id, so a caller comparing against
// it finds no MIDI-in pin.
LONG MidiFilterDescriptorSet::InputPinOf(Direction direction) {
  return direction == Input ? 1 : direction == Both ? 4 : -1;
}

// Placement new in non-paged pool sets the default members (no factory, not claimed) before the
// ports are filled in.
MidiFilterDescriptorSet *MidiFilterDescriptorSet::Build(Direction direction, LONG inputPort, LONG outputPort) {
  void *memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(MidiFilterDescriptorSet), StreamingObjectTag);
  if (memory == nullptr) return nullptr;
  auto *set = new (memory) MidiFilterDescriptorSet();
  set->direction = direction;
  set->inputPort = inputPort;
  set->outputPort = outputPort;
  return set;
}

// Takes a PVOID to fit the object bag's free routine, and runs the destructor before returning the
// memory under the tag Build used.
void MidiFilterDescriptorSet::Free(PVOID set) {
  static_cast<MidiFilterDescriptorSet *>(set)->~MidiFilterDescriptorSet();
  ExFreePoolWithTag(set, StreamingObjectTag);
}
