// The USBD library routines a client driver links: configuration-descriptor
// parsing and the select-configuration request. Both stay strictly inside the
// descriptor's wTotalLength and refuse descriptors whose bLength is below 2
// or runs past it.
#pragma once

#include <usb.h>

typedef struct _USBD_INTERFACE_LIST_ENTRY {
  PUSB_INTERFACE_DESCRIPTOR InterfaceDescriptor;
  PUSBD_INTERFACE_INFORMATION Interface;
} USBD_INTERFACE_LIST_ENTRY, *PUSBD_INTERFACE_LIST_ENTRY;

// The first interface descriptor at or after `startPosition` that matches;
// -1 matches any value. Null when none does or the walk meets a broken
// descriptor first.
NTKERNELAPI PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(
    PUSB_CONFIGURATION_DESCRIPTOR configurationDescriptor, PVOID startPosition, LONG interfaceNumber,
    LONG alternateSetting, LONG interfaceClass, LONG interfaceSubClass, LONG interfaceProtocol);

// A select-configuration URB (non-paged pool, freed with ExFreePool) with one
// interface information block per list entry, up to the entry whose
// interface descriptor is null; each entry's Interface points into the URB.
// Null when an interface descriptor lies outside the configuration.
NTKERNELAPI PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR configurationDescriptor,
                                                   PUSBD_INTERFACE_LIST_ENTRY interfaceList);
