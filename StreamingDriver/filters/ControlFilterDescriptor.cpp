// The control filter's descriptor: its dispatch, its automation table (the
// three private property sets with their minimum sizes and handlers, the two
// event sets), the one pin that exists only in the descriptor, the topology
// category, the package GUID as its interface's reference string, and the
// component id ks.sys answers from.
#include <PrivatePropertySets.h>
#include <ksmedia.h>

#include <iterator>

#include "ControlFilter.h"
#include "DriverIdentity.h"

namespace {

// Only Create and Close are set. The process and reset slots are null, so this filter never
// processes data, and ks.sys calls into it only to open or close a handle and for the automation
// table's handlers.
const KSFILTER_DISPATCH dispatch = {ControlFilter::Create, ControlFilter::Close, nullptr, nullptr};

using Operation = NTSTATUS (ControlFilterInstance::*)(PropertyCall &);

// This builds one plain KS handler per operation. The member pointer is a template argument, so
// Entry<&I::Start> and Entry<&I::Stop> are distinct functions with the signature a property item
// needs. Every one of them funnels into ControlFilter::Dispatch.
template <Operation operation>
NTSTATUS Entry(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  return ControlFilter::Dispatch(irp, request, data, operation);
}

// An item with its minimum request and data sizes and its handlers, and
// nothing else.
constexpr KSPROPERTY_ITEM Item(ULONG id, PFNKSHANDLER get, PFNKSHANDLER set, ULONG minData,
                               ULONG minProperty = sizeof(KSPROPERTY)) {
  // The fields follow KSPROPERTY_ITEM's order: id, get handler, minimum request, minimum data, set
  // handler. There are no values, relations, support handler or serialized size. A null get or set
  // leaves that direction unsupported, and ks.sys refuses it before any handler runs.
  return {id, {get}, minProperty, minData, {set}, nullptr, 0, nullptr, nullptr, 0};
}

// This is the minimum for items whose data is one ULONG. It also applies to items that read no
// data (release, unmap, start, stop), so their callers still pass at least four bytes.
constexpr ULONG Word = sizeof(ULONG);
// This is the minimum request for items that carry an index. Because ks.sys refuses shorter
// requests, PropertyCall::Index can read the index without checking.
constexpr ULONG Indexed = sizeof(IndexedPropertyRequest);
using I = ControlFilterInstance;

// The 64-bit layouts are checked by their handlers: the minimum here is the
// 32-bit caller's.
const KSPROPERTY_ITEM deviceSettingsItems[] = {
    Item(KSPROPERTY_DEVICESETTINGS_DEVICE_INFO, Entry<&I::GetDeviceInfo>, nullptr, sizeof(DeviceInfo)),
    Item(KSPROPERTY_DEVICESETTINGS_VERSIONS, Entry<&I::GetVersions>, nullptr, sizeof(DeviceVersions)),
    Item(KSPROPERTY_DEVICESETTINGS_CLIENT_FLAG, nullptr, Entry<&I::SetClientFlag>, Word),
    Item(KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE, Entry<&I::GetSampleRate>, Entry<&I::SetSampleRate>, Word),
    Item(KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, Entry<&I::GetBufferSize>, Entry<&I::SetBufferSize>, Word),
    Item(KSPROPERTY_DEVICESETTINGS_NOTIFY_EVENT, nullptr, Entry<&I::SetNotifyEvent>, sizeof(NotifyEvent32)),
    Item(KSPROPERTY_DEVICESETTINGS_RELEASE_EVENT, nullptr, Entry<&I::ReleaseNotifyEvent>, Word),
    Item(KSPROPERTY_DEVICESETTINGS_STREAMING, Entry<&I::GetStreaming>, nullptr, Word),
    Item(KSPROPERTY_DEVICESETTINGS_CLOCK_LOCK, Entry<&I::GetClockLock>, nullptr, Word),
    Item(KSPROPERTY_DEVICESETTINGS_OPTION_SWITCH, nullptr, Entry<&I::SetOptionSwitch>, sizeof(OptionSwitch)),
    Item(KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE, Entry<&I::GetClockSource>, Entry<&I::SetClockSource>,
         sizeof(ClockSourceSelection)),
    Item(KSPROPERTY_DEVICESETTINGS_CLOCK_SOURCE_ID, Entry<&I::GetClockSourceId>, nullptr,
         sizeof(ClockSourceIdentifier), Indexed),
    Item(KSPROPERTY_DEVICESETTINGS_RATE_STATUS, Entry<&I::GetRateStatus>, nullptr, sizeof(RateStatus)),
    Item(KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE_AT, Entry<&I::GetSampleRateAt>, nullptr, sizeof(SampleRateAt),
         Indexed),
    Item(KSPROPERTY_DEVICESETTINGS_PRODUCT_OPTION, nullptr, Entry<&I::SetProductOption>, Word),
    Item(KSPROPERTY_DEVICESETTINGS_FLAG_A, Entry<&I::GetFlagA>, nullptr, Word),
    Item(KSPROPERTY_DEVICESETTINGS_FLAG_B, Entry<&I::GetFlagB>, nullptr, Word),
    Item(KSPROPERTY_DEVICESETTINGS_PRODUCT_BLOCK, Entry<&I::GetProductBlock>, nullptr, kProductBlockSize),
    Item(KSPROPERTY_DEVICESETTINGS_PRODUCT_VALUE, Entry<&I::GetProductValue>, nullptr, Word),
};

// The buffer and event tables' minimums are the 32-bit layouts. MapBuffers and SetEvents check a
// 64-bit caller's larger size themselves. Reserved2 is both the get and the set handler, so both
// directions are refused.
const KSPROPERTY_ITEM directStreamingItems[] = {
    Item(KSPROPERTY_DIRECTSTREAMING_CLOCK_SOURCES, Entry<&I::GetClockSources>, Entry<&I::SelectClockSource>,
         sizeof(DirectClockSourceList)),
    Item(KSPROPERTY_DIRECTSTREAMING_SESSION_RUNNING, Entry<&I::GetDirectStreamRunning>, nullptr, Word),
    Item(KSPROPERTY_DIRECTSTREAMING_RESERVED2, Entry<&I::Reserved2>, Entry<&I::Reserved2>, Word),
    Item(KSPROPERTY_DIRECTSTREAMING_INPUT_BUFFERS, nullptr, Entry<&I::MapInputBuffers>, sizeof(BufferTable32)),
    Item(KSPROPERTY_DIRECTSTREAMING_OUTPUT_BUFFERS, nullptr, Entry<&I::MapOutputBuffers>, sizeof(BufferTable32)),
    Item(KSPROPERTY_DIRECTSTREAMING_EVENTS, nullptr, Entry<&I::SetEvents>, sizeof(DirectStreamingEvents32)),
    Item(KSPROPERTY_DIRECTSTREAMING_RELEASE_EVENTS, nullptr, Entry<&I::ReleaseEvents>, Word),
    Item(KSPROPERTY_DIRECTSTREAMING_RELEASE_INPUT_BUFFERS, nullptr, Entry<&I::UnmapInputBuffers>, Word),
    Item(KSPROPERTY_DIRECTSTREAMING_RELEASE_OUTPUT_BUFFERS, nullptr, Entry<&I::UnmapOutputBuffers>, Word),
    Item(KSPROPERTY_DIRECTSTREAMING_BUFFER_READY, nullptr, Entry<&I::BufferReady>, Word),
    Item(KSPROPERTY_DIRECTSTREAMING_START, nullptr, Entry<&I::Start>, Word),
    Item(KSPROPERTY_DIRECTSTREAMING_STOP, nullptr, Entry<&I::Stop>, Word),
    Item(KSPROPERTY_DIRECTSTREAMING_STATUS, Entry<&I::GetStatus>, nullptr, Word),
    Item(KSPROPERTY_DIRECTSTREAMING_WAIT, Entry<&I::Wait>, nullptr, kDirectStreamingWaitDataSize),
    Item(KSPROPERTY_DIRECTSTREAMING_RELEASE_WAIT, nullptr, Entry<&I::ReleaseWait>, Word),
    Item(KSPROPERTY_DIRECTSTREAMING_POSITION, Entry<&I::GetPosition>, nullptr, sizeof(DirectStreamPosition)),
    Item(KSPROPERTY_DIRECTSTREAMING_INPUT_CHANNEL_NAME, Entry<&I::GetInputChannelName>, nullptr, sizeof(ChannelName),
         Indexed),
    Item(KSPROPERTY_DIRECTSTREAMING_OUTPUT_CHANNEL_NAME, Entry<&I::GetOutputChannelName>, nullptr,
         sizeof(ChannelName), Indexed),
    Item(KSPROPERTY_DIRECTSTREAMING_CAN_SAMPLE_RATE, nullptr, Entry<&I::CanSampleRate>, Word),
    Item(KSPROPERTY_DIRECTSTREAMING_LATENCIES, Entry<&I::GetLatencies>, nullptr, sizeof(DirectStreamingLatencies)),
    Item(KSPROPERTY_DIRECTSTREAMING_BUFFER_LIMITS, Entry<&I::GetBufferLimits>, nullptr,
         sizeof(DirectStreamingBufferLimits)),
};

// The minimum request is sizeof(UsbRequestProperty) because both handlers reinterpret the request
// as that structure. Get sends the request inward and set sends it outward, each with
// kUsbRequestDataSize bytes of data.
const KSPROPERTY_ITEM usbRequestItems[] = {
    Item(KSPROPERTY_USBREQUEST_CONTROL, Entry<&I::UsbRequestIn>, Entry<&I::UsbRequestOut>, kUsbRequestDataSize,
         sizeof(UsbRequestProperty)),
};

// The count is deduced from the array, so a set's item count always matches its items.
template <size_t Count>
constexpr KSPROPERTY_SET Set(const GUID &set, const KSPROPERTY_ITEM (&items)[Count]) {
  // Each set has no fast-I/O items.
  return {&set, Count, items, 0, nullptr};
}

const KSPROPERTY_SET propertySets[] = {
    Set(KSPROPSETID_DeviceSettings, deviceSettingsItems),
    Set(KSPROPSETID_DirectStreaming, directStreamingItems),
    Set(KSPROPSETID_UsbRequest, usbRequestItems),
};

// Event id 0 of each set, with a 32-byte KSEVENTDATA and no handlers: ks.sys
// enables and disables them itself.
const KSEVENT_ITEM deviceSettingsEvents[] = {
    {KSEVENT_DEVICESETTINGS_CHANGED, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr},
};
const KSEVENT_ITEM usbRequestEvents[] = {
    {KSEVENT_USBREQUEST_DEVICE_RESTARTED, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr},
};
// The literal 1 in each entry is the count of the single event item above it.
const KSEVENT_SET eventSets[] = {
    {&KSEVENTSETID_DeviceSettings, 1, deviceSettingsEvents},
    {&KSEVENTSETID_UsbRequest, 1, usbRequestEvents},
};

// The table has no method sets. The event set count is the literal 2, while the property set count
// follows the array, so adding an event set means changing this 2.
const KSAUTOMATION_TABLE automation = {
    std::size(propertySets), sizeof(KSPROPERTY_ITEM), propertySets, 0, 0, nullptr, 2, sizeof(KSEVENT_ITEM), eventSets,
    nullptr,
};

const KSPIN_INTERFACE pinInterface = {{{KSINTERFACESETID_Standard, 0, 0}}};
const KSPIN_MEDIUM pinMedium = {{{KSMEDIUMSETID_Standard, 0, 0}}};
// The pin's one range is audio with the analog subtype and no format specifier. It describes the
// pin's connection category only, since no instance is ever created.
const KSDATARANGE pinRange = {
    {sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_ANALOG, KSDATAFORMAT_SPECIFIER_NONE}};
// The descriptor's range table takes non-const pointers, hence the cast; the range itself stays
// const.
const PKSDATARANGE pinRanges[] = {const_cast<PKSDATARANGE>(&pinRange)};

// Never instantiated: no dispatch, no automation table, no instances.
const KSPIN_DESCRIPTOR_EX pin = {
    nullptr,
    nullptr,
    {1, &pinInterface, 1, &pinMedium, 1, pinRanges, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_NONE, &KSCATEGORY_AUDIO,
     nullptr, {}},
    0,
    0,
    0,
    nullptr,
    nullptr,
};

const GUID categories[] = {KSCATEGORY_TOPOLOGY};

}  // namespace

namespace ControlFilter {

// The descriptor has no flags, nodes or connections. PackageGuid is the reference GUID, and the
// counts 1 match the single pin and the single category.
const KSFILTER_DESCRIPTOR Descriptor = {
    &dispatch,  &automation, KSFILTER_DESCRIPTOR_VERSION, 0, &PackageGuid, 1, sizeof(KSPIN_DESCRIPTOR_EX), &pin, 1,
    categories, 0,           0,                           nullptr,         0, nullptr,     &DriverComponentId,
};

}  // namespace ControlFilter
