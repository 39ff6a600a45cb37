// What the driver's filters say they are: the package GUID (the control
// filter's reference string) and the component id every filter answers
// KSPROPERTY_GENERAL_COMPONENTID with.
#pragma once

#include <ks.h>

// {17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}
inline constexpr GUID PackageGuid = {0x17FE4DD0, 0x18C0, 0x4125, {0xA4, 0x4F, 0xAF, 0x04, 0x73, 0xE2, 0xAC, 0x8B}};
// {D5A48096-6D98-11D1-A21A-00A0C9223196}
inline constexpr GUID ManufacturerGuid = {
    0xD5A48096, 0x6D98, 0x11D1, {0xA2, 0x1A, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

inline constexpr KSCOMPONENTID DriverComponentId = {ManufacturerGuid, PackageGuid, {}, {}, 0x0005000A, 5125};
