// USB 2.0 additions to the standard descriptors: the device qualifier, the
// other-speed configuration and the interface association descriptor.
#pragma once

#include <usb100.h>

// These continue the descriptor type codes of usb100.h and use the same bDescriptorType slot.
#define USB_DEVICE_QUALIFIER_DESCRIPTOR_TYPE 0x06
#define USB_OTHER_SPEED_CONFIGURATION_DESCRIPTOR_TYPE 0x07
#define USB_INTERFACE_ASSOCIATION_DESCRIPTOR_TYPE 0x0B

#pragma pack(push, 1)

// The qualifier is 10 packed bytes. It repeats the device descriptor's class, packet-size and
// configuration fields but has no vendor, product or string indexes.
typedef struct _USB_DEVICE_QUALIFIER_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  USHORT bcdUSB;
  UCHAR bDeviceClass;
  UCHAR bDeviceSubClass;
  UCHAR bDeviceProtocol;
  UCHAR bMaxPacketSize0;
  UCHAR bNumConfigurations;
  UCHAR bReserved;
} USB_DEVICE_QUALIFIER_DESCRIPTOR, *PUSB_DEVICE_QUALIFIER_DESCRIPTOR;

// This groups bInterfaceCount consecutive interfaces, starting at bFirstInterface, into one
// function. For example, first 1 with count 2 covers interfaces 1 and 2.
typedef struct _USB_INTERFACE_ASSOCIATION_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bFirstInterface;
  UCHAR bInterfaceCount;
  UCHAR bFunctionClass;
  UCHAR bFunctionSubClass;
  UCHAR bFunctionProtocol;
  UCHAR iFunction;
} USB_INTERFACE_ASSOCIATION_DESCRIPTOR, *PUSB_INTERFACE_ASSOCIATION_DESCRIPTOR;

#pragma pack(pop)

static_assert(sizeof(USB_DEVICE_QUALIFIER_DESCRIPTOR) == 10);
static_assert(sizeof(USB_INTERFACE_ASSOCIATION_DESCRIPTOR) == 8);
