// USB 1.x/2.0 standard descriptors and request codes with their published
// names and wire layouts (little-endian, packed). The kernel side, the USB bus
// stand-in and the simulated device all use these one declarations.
#pragma once

#include <cstddef>

#include <winnt.h>

// These codes go in bDescriptorType, and in a GET_DESCRIPTOR request they go in the high byte of
// wValue.
#define USB_DEVICE_DESCRIPTOR_TYPE 0x01
#define USB_CONFIGURATION_DESCRIPTOR_TYPE 0x02
#define USB_STRING_DESCRIPTOR_TYPE 0x03
#define USB_INTERFACE_DESCRIPTOR_TYPE 0x04
#define USB_ENDPOINT_DESCRIPTOR_TYPE 0x05

// Standard request codes for the bRequest byte of a setup packet.
#define USB_REQUEST_GET_STATUS 0x00
#define USB_REQUEST_CLEAR_FEATURE 0x01
#define USB_REQUEST_SET_FEATURE 0x03
#define USB_REQUEST_SET_ADDRESS 0x05
#define USB_REQUEST_GET_DESCRIPTOR 0x06
#define USB_REQUEST_SET_DESCRIPTOR 0x07
#define USB_REQUEST_GET_CONFIGURATION 0x08
#define USB_REQUEST_SET_CONFIGURATION 0x09
#define USB_REQUEST_GET_INTERFACE 0x0A
#define USB_REQUEST_SET_INTERFACE 0x0B

// Feature selectors for CLEAR_FEATURE and SET_FEATURE: ENDPOINT_STALL is sent to an endpoint,
// REMOTE_WAKEUP to the device.
#define USB_FEATURE_ENDPOINT_STALL 0x0000
#define USB_FEATURE_REMOTE_WAKEUP 0x0001

// Bit 7 of bEndpointAddress is the direction, so 0x81 is IN endpoint 1 and 0x02 is OUT endpoint 2.
// USB_ENDPOINT_DIRECTION_IN yields 0x80 rather than 1, so compare it with zero, not with TRUE.
#define USB_ENDPOINT_DIRECTION_MASK 0x80
#define USB_ENDPOINT_DIRECTION_IN(address) ((address)&USB_ENDPOINT_DIRECTION_MASK)
#define USB_ENDPOINT_DIRECTION_OUT(address) (!((address)&USB_ENDPOINT_DIRECTION_MASK))
// The low two bits of bmAttributes give the transfer type. For example, 0x05 & 0x03 = 1 means
// isochronous, and the higher bits are ignored here.
#define USB_ENDPOINT_TYPE_MASK 0x03
#define USB_ENDPOINT_TYPE_CONTROL 0x00
#define USB_ENDPOINT_TYPE_ISOCHRONOUS 0x01
#define USB_ENDPOINT_TYPE_BULK 0x02
#define USB_ENDPOINT_TYPE_INTERRUPT 0x03

#pragma pack(push, 1)

// Every descriptor begins with these two bytes. A parser walking a configuration reads
// bDescriptorType to decide what follows and advances by bLength.
typedef struct _USB_COMMON_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
} USB_COMMON_DESCRIPTOR, *PUSB_COMMON_DESCRIPTOR;

// Packing keeps the wire layout with no padding, which the asserts below confirm: idVendor at 8,
// bcdDevice at 12, 18 bytes in all. The multi-byte fields are little-endian on the wire.
typedef struct _USB_DEVICE_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  USHORT bcdUSB;
  UCHAR bDeviceClass;
  UCHAR bDeviceSubClass;
  UCHAR bDeviceProtocol;
  UCHAR bMaxPacketSize0;
  USHORT idVendor;
  USHORT idProduct;
  USHORT bcdDevice;
  UCHAR iManufacturer;
  UCHAR iProduct;
  UCHAR iSerialNumber;
  UCHAR bNumConfigurations;
} USB_DEVICE_DESCRIPTOR, *PUSB_DEVICE_DESCRIPTOR;

// wTotalLength counts this 9-byte header plus every interface, endpoint and class-specific
// descriptor that follows it. Without packing the struct would pad to 10 bytes.
typedef struct _USB_CONFIGURATION_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  USHORT wTotalLength;
  UCHAR bNumInterfaces;
  UCHAR bConfigurationValue;
  UCHAR iConfiguration;
  UCHAR bmAttributes;
  UCHAR MaxPower;
} USB_CONFIGURATION_DESCRIPTOR, *PUSB_CONFIGURATION_DESCRIPTOR;

typedef struct _USB_INTERFACE_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bInterfaceNumber;
  UCHAR bAlternateSetting;
  UCHAR bNumEndpoints;
  UCHAR bInterfaceClass;
  UCHAR bInterfaceSubClass;
  UCHAR bInterfaceProtocol;
  UCHAR iInterface;
} USB_INTERFACE_DESCRIPTOR, *PUSB_INTERFACE_DESCRIPTOR;

// The 7-byte standard endpoint; USB Audio 1.0 and USB-MIDI 1.0 endpoints
// append bRefresh and bSynchAddress (9 bytes).
typedef struct _USB_ENDPOINT_DESCRIPTOR {
  // The struct covers only the first 7 bytes, so an audio or MIDI endpoint with bLength 9 must be
  // stepped over by bLength, not by sizeof.
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bEndpointAddress;
  UCHAR bmAttributes;
  USHORT wMaxPacketSize;
  UCHAR bInterval;
} USB_ENDPOINT_DESCRIPTOR, *PUSB_ENDPOINT_DESCRIPTOR;

typedef struct _USB_STRING_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  // The characters are UTF-16LE, and their count is (bLength - 2) / 2: bLength 10 holds 4
  // characters. sizeof gives 4 and counts only one.
  WCHAR bString[1];
} USB_STRING_DESCRIPTOR, *PUSB_STRING_DESCRIPTOR;

#pragma pack(pop)

// These checks confirm that packing leaves each descriptor at its wire size.
static_assert(sizeof(USB_COMMON_DESCRIPTOR) == 2);
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18 && offsetof(USB_DEVICE_DESCRIPTOR, idVendor) == 8 &&
              offsetof(USB_DEVICE_DESCRIPTOR, bcdDevice) == 12 &&
              offsetof(USB_DEVICE_DESCRIPTOR, bNumConfigurations) == 17);
static_assert(sizeof(USB_CONFIGURATION_DESCRIPTOR) == 9 && offsetof(USB_CONFIGURATION_DESCRIPTOR, wTotalLength) == 2);
static_assert(sizeof(USB_INTERFACE_DESCRIPTOR) == 9);
static_assert(sizeof(USB_ENDPOINT_DESCRIPTOR) == 7 && offsetof(USB_ENDPOINT_DESCRIPTOR, wMaxPacketSize) == 4);
static_assert(sizeof(USB_STRING_DESCRIPTOR) == 4);
