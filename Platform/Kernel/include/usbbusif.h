// The bus interface a USB client driver queries with IRP_MN_QUERY_INTERFACE:
// version 1 of the USBDI interface (bus time, device speed).
#pragma once

#include <usb.h>

// {B1A96A13-3DE0-4574-9B01-C08FEAB318D6}
inline constexpr GUID USB_BUS_INTERFACE_USBDI_GUID = {
    0xB1A96A13, 0x3DE0, 0x4574, {0x9B, 0x01, 0xC0, 0x8F, 0xEA, 0xB3, 0x18, 0xD6}};

// This is the Version the query names; version 1 is answered with the V1 table below.
#define USB_BUSIF_USBDI_VERSION_0 0x0000
#define USB_BUSIF_USBDI_VERSION_1 0x0001

// Every function in the table takes the table's BusContext as its first argument.
typedef void (*PINTERFACE_REFERENCE)(PVOID context);
typedef void (*PINTERFACE_DEREFERENCE)(PVOID context);
typedef void (*PUSB_BUSIFFN_GETUSBDI_VERSION)(PVOID busContext, PUSBD_VERSION_INFORMATION versionInformation,
                                              PULONG hcdCapabilities);
// Writes the current USB frame number through currentUsbFrame.
typedef NTSTATUS (*PUSB_BUSIFFN_QUERY_BUS_TIME)(PVOID busContext, PULONG currentUsbFrame);
typedef NTSTATUS (*PUSB_BUSIFFN_SUBMIT_ISO_OUT_URB)(PVOID busContext, PURB urb);
typedef NTSTATUS (*PUSB_BUSIFFN_QUERY_BUS_INFORMATION)(PVOID busContext, ULONG level, PVOID busInformationBuffer,
                                                       PULONG busInformationBufferLength,
                                                       PULONG busInformationActualLength);
typedef BOOLEAN (*PUSB_BUSIFFN_IS_DEVICE_HIGH_SPEED)(PVOID busContext);

// The first five fields match INTERFACE in wdm.h (Size, Version, context pointer, reference,
// dereference), so the table can be filled through the PINTERFACE that a query-interface request
// carries. Size should be the size of this struct, 0x48.
typedef struct _USB_BUS_INTERFACE_USBDI_V1 {
  USHORT Size;
  USHORT Version;
  PVOID BusContext;
  PINTERFACE_REFERENCE InterfaceReference;
  PINTERFACE_DEREFERENCE InterfaceDereference;
  PUSB_BUSIFFN_GETUSBDI_VERSION GetUSBDIVersion;
  PUSB_BUSIFFN_QUERY_BUS_TIME QueryBusTime;
  PUSB_BUSIFFN_SUBMIT_ISO_OUT_URB SubmitIsoOutUrb;
  PUSB_BUSIFFN_QUERY_BUS_INFORMATION QueryBusInformation;
  PUSB_BUSIFFN_IS_DEVICE_HIGH_SPEED IsDeviceHighSpeed;
} USB_BUS_INTERFACE_USBDI_V1, *PUSB_BUS_INTERFACE_USBDI_V1;

// The offsets come from 8-byte pointer alignment after the two USHORTs: BusContext at 8, the
// functions from 16 in steps of 8, so QueryBusTime is at 0x28 and IsDeviceHighSpeed at 0x40.
static_assert(sizeof(USB_BUS_INTERFACE_USBDI_V1) == 0x48 &&
              offsetof(USB_BUS_INTERFACE_USBDI_V1, QueryBusTime) == 0x28 &&
              offsetof(USB_BUS_INTERFACE_USBDI_V1, IsDeviceHighSpeed) == 0x40);
