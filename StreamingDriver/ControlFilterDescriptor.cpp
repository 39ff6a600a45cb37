// The control filter's descriptor: its dispatch, its automation table (the
// two event sets; its property sets come with their handlers), the one pin
// that exists only in the descriptor, the topology category, the package
// GUID as its interface's reference string, and the component id ks.sys
// answers from.
#include <PrivatePropertySets.h>
#include <ksmedia.h>

#include "ControlFilter.h"

namespace {

// {17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}
constexpr GUID PackageGuid = {0x17FE4DD0, 0x18C0, 0x4125, {0xA4, 0x4F, 0xAF, 0x04, 0x73, 0xE2, 0xAC, 0x8B}};
// {D5A48096-6D98-11D1-A21A-00A0C9223196}
constexpr GUID ManufacturerGuid = {0xD5A48096, 0x6D98, 0x11D1, {0xA2, 0x1A, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

const KSFILTER_DISPATCH dispatch = {ControlFilter::Create, ControlFilter::Close, nullptr, nullptr};

// Event id 0 of each set, with a 32-byte KSEVENTDATA and no handlers: ks.sys
// enables and disables them itself.
const KSEVENT_ITEM deviceSettingsEvents[] = {
    {KSEVENT_DEVICESETTINGS_CHANGED, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr},
};
const KSEVENT_ITEM usbRequestEvents[] = {
    {KSEVENT_USBREQUEST_DEVICE_RESTARTED, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr},
};
const KSEVENT_SET eventSets[] = {
    {&KSEVENTSETID_DeviceSettings, 1, deviceSettingsEvents},
    {&KSEVENTSETID_UsbRequest, 1, usbRequestEvents},
};

const KSAUTOMATION_TABLE automation = {
    0, sizeof(KSPROPERTY_ITEM), nullptr, 0, 0, nullptr, 2, sizeof(KSEVENT_ITEM), eventSets, nullptr,
};

const KSPIN_INTERFACE pinInterface = {{{KSINTERFACESETID_Standard, 0, 0}}};
const KSPIN_MEDIUM pinMedium = {{{KSMEDIUMSETID_Standard, 0, 0}}};
const KSDATARANGE pinRange = {
    {sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_ANALOG, KSDATAFORMAT_SPECIFIER_NONE}};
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

const KSCOMPONENTID componentId = {ManufacturerGuid, PackageGuid, {}, {}, 0x0005000A, 5125};

}  // namespace

namespace ControlFilter {

const KSFILTER_DESCRIPTOR Descriptor = {
    &dispatch,  &automation, KSFILTER_DESCRIPTOR_VERSION, 0, &PackageGuid, 1, sizeof(KSPIN_DESCRIPTOR_EX), &pin, 1,
    categories, 0,           0,                           nullptr,         0, nullptr,     &componentId,
};

}  // namespace ControlFilter
