// The setup API's device-interface enumeration: a list of the interfaces of
// one class that are present now (a snapshot taken by SetupDiGetClassDevsW),
// walked by index, each with its detail (the path CreateFileW opens).
// Structure sizes are those of the 64-bit ABI, which callers must put in
// each cbSize.
#pragma once

#include <windef.h>
#include <guiddef.h>

typedef PVOID HDEVINFO;

// The setup API's own error codes (customer bit and error severity set).
#define ERROR_NO_SUCH_DEVINST 0xE000020BL
#define ERROR_NO_COMPAT_DRIVERS 0xE0000228L

#define DIGCF_DEFAULT 0x00000001
#define DIGCF_PRESENT 0x00000002
#define DIGCF_ALLCLASSES 0x00000004
#define DIGCF_PROFILE 0x00000008
#define DIGCF_DEVICEINTERFACE 0x00000010

// SP_DEVICE_INTERFACE_DATA's Flags.
#define SPINT_ACTIVE 0x00000001
#define SPINT_DEFAULT 0x00000002
#define SPINT_REMOVED 0x00000004

typedef struct _SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;

typedef struct _SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;
  GUID InterfaceClassGuid;
  DWORD Flags;
  ULONG_PTR Reserved;
} SP_DEVICE_INTERFACE_DATA, *PSP_DEVICE_INTERFACE_DATA;

typedef struct _SP_DEVICE_INTERFACE_DETAIL_DATA_W {
  DWORD cbSize;
  WCHAR DevicePath[1];
} SP_DEVICE_INTERFACE_DETAIL_DATA_W, *PSP_DEVICE_INTERFACE_DETAIL_DATA_W;

static_assert(sizeof(SP_DEVINFO_DATA) == 32);
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 32);
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 8);

extern "C" {
// Lists of one device-interface class only (DIGCF_DEVICEINTERFACE, with or
// without DIGCF_PRESENT: the machine knows present interfaces only); an
// enumerator, DIGCF_ALLCLASSES and device (not interface) lists answer
// ERROR_CALL_NOT_IMPLEMENTED, a device given to the interface walk too.
WINBASEAPI HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID *classGuid, PCWSTR enumerator, HWND parent, DWORD flags);
WINBASEAPI BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO list, PSP_DEVINFO_DATA deviceInfo,
                                                   const GUID *interfaceClassGuid, DWORD memberIndex,
                                                   PSP_DEVICE_INTERFACE_DATA interfaceData);
WINBASEAPI BOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO list, PSP_DEVICE_INTERFACE_DATA interfaceData,
                                                        PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailSize,
                                                        PDWORD requiredSize, PSP_DEVINFO_DATA deviceInfo);
WINBASEAPI BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO list);
}
