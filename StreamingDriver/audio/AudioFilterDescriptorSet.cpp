// Descriptors of a run-time audio filter. The parts every filter of a type
// shares are constant; the set owns what a definition or a rate change
// varies: the filter and pin descriptors and the data ranges.
#include "AudioFilterDescriptorSet.h"

#include <cstring>
#include <new>

#include "AudioFilter.h"
#include "AudioPins.h"
#include "CaptureAudioPin.h"
#include "DeviceContext.h"
#include "DriverIdentity.h"
#include "PoolTags.h"
#include "RenderAudioPin.h"

namespace {

// Tags the filter and pin descriptor arrays; ranges and the set itself use StreamingObjectTag, and
// the destructor frees each with the tag it was allocated with.
constexpr ULONG FilterDescriptorTag = PoolTag("AFCx");
// {456DC893-44B5-4220-9C43-87697C5A097C}: marks the driver's run-time audio
// factories among the device's factories.
constexpr GUID AudioFactoryReference = {0x456DC893, 0x44B5, 0x4220, {0x9C, 0x43, 0x87, 0x69, 0x7C, 0x5A, 0x09, 0x7C}};

const GUID captureCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE};
const GUID renderCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_RENDER};

// Node 0 is the converter in both plain layouts; the S/PDIF layout adds the S/PDIF interface as
// node 1.
const KSNODE_DESCRIPTOR adcNodes[] = {{nullptr, &KSNODETYPE_ADC, nullptr}};
const KSNODE_DESCRIPTOR dacNodes[] = {{nullptr, &KSNODETYPE_DAC, nullptr}};
const KSNODE_DESCRIPTOR spdifNodes[] = {{nullptr, &KSNODETYPE_DAC, nullptr},
                                        {nullptr, &KSNODETYPE_SPDIF_INTERFACE, nullptr}};

// Each entry is {from node, from pin, to node, to pin}. For capture, filter pin 1 (the bridge)
// feeds node 0 pin 1, and node 0 pin 0 feeds filter pin 0 (streaming). Render runs the other way,
// from pin 0 to the bridge at pin 1.
const KSTOPOLOGY_CONNECTION captureConnections[] = {{KSFILTER_NODE, 1, 0, 1}, {0, 0, KSFILTER_NODE, 0}};
const KSTOPOLOGY_CONNECTION renderConnections[] = {{KSFILTER_NODE, 0, 0, 1}, {0, 0, KSFILTER_NODE, 1}};
// Filter pin 0 (PCM) goes through the DAC and filter pin 1 (passthrough) through the S/PDIF node;
// both end at filter pin 2, the bridge.
const KSTOPOLOGY_CONNECTION spdifConnections[] = {
    {KSFILTER_NODE, 0, 0, 1}, {0, 0, KSFILTER_NODE, 2}, {KSFILTER_NODE, 1, 1, 1}, {1, 0, KSFILTER_NODE, 2}};

// Streaming pins offer both interfaces. The bridge pin's count of 1 limits it to standard
// streaming.
const KSPIN_INTERFACE streamingInterfaces[] = {{{{KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0}}},
                                               {{{KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_LOOPED_STREAMING, 0}}}};
const KSPIN_MEDIUM mediums[] = {{{{KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0}}}};

// A single analog range with no specifier, which marks the bridge as a physical connection and not
// a streaming format.
const KSDATARANGE bridgeRange = {
    {sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_ANALOG, KSDATAFORMAT_SPECIFIER_NONE}};
const PKSDATARANGE bridgeRanges[] = {const_cast<PKSDATARANGE>(&bridgeRange)};

// One framing item: kernel nonpaged memory, two frames, each 64 to 8192 bytes.
const KSALLOCATOR_FRAMING_EX framing = {
    1,
    0,
    {1, 1, 0},
    0,
    {{KSMEMORY_TYPE_KERNEL_NONPAGED, {}, 0, 0, 0x80000003, 2, {0}, 0, {0, 0xFFFFFFFF, 1}, {{64, 8192, 1}, 0, 0}}}};

// Get-only; KS checks the property and data sizes before GetComponentId runs.
const KSPROPERTY_ITEM generalItems[] = {
    {KSPROPERTY_GENERAL_COMPONENTID, {&AudioFilter::GetComponentId}, sizeof(KSPROPERTY), sizeof(KSCOMPONENTID),
     {nullptr}, nullptr, 0, nullptr, nullptr, 0},
};
// The handler sits in the set slot, so ProposeDataFormat runs on a set request whose data is at
// least a KSDATAFORMAT.
const KSPROPERTY_ITEM pinItems[] = {
    {KSPROPERTY_PIN_PROPOSEDATAFORMAT, {nullptr}, sizeof(KSP_PIN), sizeof(KSDATAFORMAT),
     {&AudioFilter::ProposeDataFormat}, nullptr, 0, nullptr, nullptr, 0},
};
const KSPROPERTY_SET filterSets[] = {{&KSPROPSETID_General, 1, generalItems, 0, nullptr},
                                     {&KSPROPSETID_Pin, 1, pinItems, 0, nullptr}};
const KSAUTOMATION_TABLE filterAutomation = {2, sizeof(KSPROPERTY_ITEM), filterSets, 0, 0, nullptr,
                                             0, 0, nullptr, nullptr};

// Only create and close; there are no filter-level process callbacks.
const KSFILTER_DISPATCH filterDispatch = {&AudioFilter::Create, &AudioFilter::Close, nullptr, nullptr};

// Indexed together with pcmSpecifiers: range 0 is PCM/WAVEFORMATEX and range 1 is PCM/DSOUND.
const GUID pcmFormats[] = {KSDATAFORMAT_SUBTYPE_PCM, KSDATAFORMAT_SUBTYPE_PCM};
const GUID pcmSpecifiers[] = {KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, KSDATAFORMAT_SPECIFIER_DSOUND};
// Each IEC 61937 subformat appears twice, once per specifier, giving four ranges.
const GUID passthroughFormats[] = {KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL,
                                   KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL,
                                   KSDATAFORMAT_SUBTYPE_IEC61937_WMA_PRO, KSDATAFORMAT_SUBTYPE_IEC61937_WMA_PRO};
const GUID passthroughSpecifiers[] = {KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, KSDATAFORMAT_SPECIFIER_DSOUND,
                                      KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, KSDATAFORMAT_SPECIFIER_DSOUND};

// SetA holds capture PCM, SetB render PCM, and SetC the passthrough ranges of an S/PDIF render
// filter.
enum SetIndex { SetA = 0, SetB = 1, SetC = 2 };

// Zeroes the range first; channels and the rate span come from the definition, and depth runs from
// 16 bits to maxBits.
void FillRange(KSDATARANGE_AUDIO &range, const GUID &subFormat, const GUID &specifier, ULONG maxBits,
               const AudioFilterDefinition &definition) {
  range = {};
  range.DataRange.FormatSize = sizeof(KSDATARANGE_AUDIO);
  range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  range.DataRange.SubFormat = subFormat;
  range.DataRange.Specifier = specifier;
  range.MaximumChannels = definition.channelCount;
  range.MinimumBitsPerSample = 16;
  range.MaximumBitsPerSample = maxBits;
  range.MinimumSampleFrequency = definition.minimumRate;
  range.MaximumSampleFrequency = definition.maximumRate;
}

// The category a bridge pin carries.
const GUID *BridgeCategory(const AudioFilterDefinition &definition, bool capture) {
  if (capture) return &KSNODETYPE_LINE_CONNECTOR;
  if (definition.wdmVersion < DeviceContext::WdmVersion60 || definition.mainEndpoint) return &KSNODETYPE_SPEAKER;
  if (definition.kindCode == AudioFilterDefinition::KindDigital ||
      (definition.kindCode == AudioFilterDefinition::KindMixed && definition.digital))
    return &KSNODETYPE_SPDIF_INTERFACE;
  if (definition.kindCode == 2) return &KSNODETYPE_ANALOG_CONNECTOR;
  return &KSNODETYPE_LINE_CONNECTOR;
}

// From WdmVersion60 on, the definition's pin name is used; below it, a fixed volume or recording
// control name.
const GUID *BridgeName(const AudioFilterDefinition &definition, bool capture) {
  if (definition.wdmVersion >= DeviceContext::WdmVersion60) return definition.pinName;
  return capture ? &KSAUDFNAME_RECORDING_CONTROL : &KSAUDFNAME_VOLUME_CONTROL;
}

// Returns zeroed pool memory, so descriptor fields that are not set stay 0 or null.
template <typename T>
T *AllocateArray(ULONG count, ULONG tag) {
  auto *memory = static_cast<T *>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(T) * count, tag));
  if (memory != nullptr) std::memset(static_cast<void *>(memory), 0, sizeof(T) * count);
  return memory;
}

}  // namespace

// Set as each filter's ReferenceGuid, so the device's factories can be told apart as the driver's
// audio factories.
const GUID &AudioFilterDescriptorSet::Reference() { return AudioFactoryReference; }

// Only KindDigital gives the S/PDIF types; mixed and line kinds fall back to plain capture or
// render.
AudioFilterDescriptorSet::FilterType AudioFilterDescriptorSet::TypeOf(const AudioFilterDefinition &definition) {
  bool capture = definition.direction == AudioFilterDefinition::Capture;
  if (definition.kindCode == AudioFilterDefinition::KindDigital) return capture ? SpdifCaptureFilter : SpdifRenderFilter;
  return capture ? CaptureFilter : RenderFilter;
}

AudioFilterDescriptorSet *AudioFilterDescriptorSet::Build(const AudioFilterDefinition &definition) {
  // Raw pool memory with placement new, so the set must be released through Free and never through
  // delete.
  void *memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(AudioFilterDescriptorSet), StreamingObjectTag);
  if (memory == nullptr) return nullptr;
  auto *set = new (memory) AudioFilterDescriptorSet();
  set->definition_ = definition;
  set->type_ = TypeOf(definition);
  bool capture = set->type_ == CaptureFilter || set->type_ == SpdifCaptureFilter;
  // An S/PDIF render filter has a PCM pin, a passthrough pin and a bridge, which makes 3; every
  // other type has one streaming pin and a bridge.
  set->pinCount_ = set->type_ == SpdifRenderFilter ? 3 : 2;
  set->filter_ = AllocateArray<KSFILTER_DESCRIPTOR>(1, FilterDescriptorTag);
  set->pins_ = AllocateArray<KSPIN_DESCRIPTOR_EX>(set->pinCount_, FilterDescriptorTag);
  // Short-circuits on the first failed allocation. Capture ranges go in SetA, render ranges in
  // SetB, and SetC is built only for S/PDIF render.
  bool built = set->filter_ != nullptr && set->pins_ != nullptr &&
               set->BuildRanges(set->sets_[capture ? SetA : SetB], 2) &&
               (set->type_ != SpdifRenderFilter || set->BuildRanges(set->sets_[SetC], 4));
  if (!built) {
    // The destructor skips null pointers, so a partial build is undone here.
    Free(set);
    return nullptr;
  }
  // Must follow BuildRanges, because pins point at each set's pointer array.
  set->BuildPins();
  KSFILTER_DESCRIPTOR &filter = *set->filter_;
  filter.Dispatch = &filterDispatch;
  filter.AutomationTable = &filterAutomation;
  filter.Version = KSFILTER_DESCRIPTOR_VERSION;
  filter.ReferenceGuid = &AudioFactoryReference;
  filter.PinDescriptorsCount = set->pinCount_;
  filter.PinDescriptorSize = sizeof(KSPIN_DESCRIPTOR_EX);
  filter.PinDescriptors = set->pins_;
  filter.CategoriesCount = 2;
  filter.Categories = capture ? captureCategories : renderCategories;
  filter.NodeDescriptorSize = sizeof(KSNODE_DESCRIPTOR);
  if (set->type_ == SpdifRenderFilter) {
    filter.NodeDescriptorsCount = 2;
    filter.NodeDescriptors = spdifNodes;
    filter.ConnectionsCount = 4;
    filter.Connections = spdifConnections;
  } else {
    filter.NodeDescriptorsCount = 1;
    filter.NodeDescriptors = capture ? adcNodes : dacNodes;
    filter.ConnectionsCount = 2;
    filter.Connections = capture ? captureConnections : renderConnections;
  }
  filter.ComponentId = &DriverComponentId;
  return set;
}

// The count picks the table: 2 builds PCM ranges up to 32 bits, and 4 builds passthrough ranges
// fixed at 16 bits.
bool AudioFilterDescriptorSet::BuildRanges(RangeSet &set, ULONG count) {
  set.ranges = AllocateArray<KSDATARANGE_AUDIO>(count, StreamingObjectTag);
  set.pointers = AllocateArray<PKSDATARANGE>(count, StreamingObjectTag);
  if (set.ranges == nullptr || set.pointers == nullptr) return false;
  set.count = count;
  bool passthrough = count == 4;
  for (ULONG i = 0; i < count; ++i) {
    FillRange(set.ranges[i], passthrough ? passthroughFormats[i] : pcmFormats[i],
              passthrough ? passthroughSpecifiers[i] : pcmSpecifiers[i], passthrough ? 16 : 32, definition_);
    // The pointer array that KS reads aims into the ranges array, so later edits to ranges reach
    // the pins without rebuilding.
    set.pointers[i] = &set.ranges[i].DataRange;
  }
  return true;
}

void AudioFilterDescriptorSet::BuildPins() {
  bool capture = type_ == CaptureFilter || type_ == SpdifCaptureFilter;
  // The bridge is always the last pin, so there are 1 or 2 streaming pins before it, matching the
  // topology connections.
  ULONG streaming = pinCount_ - 1;
  for (ULONG p = 0; p < streaming; ++p) {
    KSPIN_DESCRIPTOR_EX &pin = pins_[p];
    // On render, pin 0 gets the PCM ranges and pin 1 the passthrough ranges.
    const RangeSet &ranges = sets_[capture ? SetA : (p == 0 ? SetB : SetC)];
    pin.PinDescriptor = {2,
                         streamingInterfaces,
                         1,
                         mediums,
                         ranges.count,
                         ranges.pointers,
                         capture ? KSPIN_DATAFLOW_OUT : KSPIN_DATAFLOW_IN,
                         KSPIN_COMMUNICATION_SINK,
                         &KSCATEGORY_AUDIO,
                         nullptr,
                         {}};
    // Capture pins do not start processing on their own; both directions process only in the run
    // state, at dispatch level.
    pin.Flags = KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY | KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING |
                (capture ? KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING : 0);
    // Each streaming pin allows one instance per filter.
    pin.InstancesPossible = 1;
    pin.AllocatorFraming = &framing;
    pin.IntersectHandler = &AudioPin::IntersectHandler;
    pin.Dispatch = capture ? &CaptureAudioPin::Dispatch : &RenderAudioPin::Dispatch;
    pin.AutomationTable = &AudioPin::AutomationTable;
  }
  KSPIN_DESCRIPTOR_EX &bridge = pins_[streaming];
  // Flows opposite to the streaming pin and does not communicate; its category and name come from
  // the definition.
  bridge.PinDescriptor = {1,
                          streamingInterfaces,
                          1,
                          mediums,
                          1,
                          bridgeRanges,
                          capture ? KSPIN_DATAFLOW_IN : KSPIN_DATAFLOW_OUT,
                          KSPIN_COMMUNICATION_NONE,
                          BridgeCategory(definition_, capture),
                          BridgeName(definition_, capture),
                          {}};
}

// Edits the ranges in place, so existing pins see the new span, and the stored definition is kept
// in step with them.
void AudioFilterDescriptorSet::SetRateRange(ULONG minimum, ULONG maximum) {
  for (RangeSet &set : sets_)
    for (ULONG i = 0; i < set.count; ++i) {
      set.ranges[i].MinimumSampleFrequency = minimum;
      set.ranges[i].MaximumSampleFrequency = maximum;
    }
  definition_.minimumRate = minimum;
  definition_.maximumRate = maximum;
}

// Sets the value ProposeDataFormat reads as the pin's channel maximum; definition_.channelCount is
// left unchanged.
void AudioFilterDescriptorSet::SetMaxChannels(ULONG count) {
  for (RangeSet &set : sets_)
    for (ULONG i = 0; i < set.count; ++i) set.ranges[i].MaximumChannels = count;
}

AudioFilterDescriptorSet::~AudioFilterDescriptorSet() {
  for (RangeSet &set : sets_) {
    if (set.ranges != nullptr) ExFreePoolWithTag(set.ranges, StreamingObjectTag);
    if (set.pointers != nullptr) ExFreePoolWithTag(set.pointers, StreamingObjectTag);
  }
  if (pins_ != nullptr) ExFreePoolWithTag(pins_, FilterDescriptorTag);
  if (filter_ != nullptr) ExFreePoolWithTag(filter_, FilterDescriptorTag);
}

// Takes a PVOID, so it can serve as a plain free callback. It runs the destructor explicitly and
// then releases the memory Build allocated with StreamingObjectTag.
void AudioFilterDescriptorSet::Free(PVOID set) {
  auto *descriptors = static_cast<AudioFilterDescriptorSet *>(set);
  descriptors->~AudioFilterDescriptorSet();
  ExFreePoolWithTag(descriptors, StreamingObjectTag);
}
