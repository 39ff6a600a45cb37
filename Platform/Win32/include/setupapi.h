// The setup API: a list of the interfaces of one class that are present now
// (a snapshot taken by SetupDiGetClassDevsW), walked by index, each with its
// detail (the path CreateFileW opens) and its device; the device tree's
// nodes by instance id, their properties, and the install sequence that
// selects a driver from one INF file for a node (the device-installation
// library, newdev.h, then binds it). Structure sizes are those of the
// 64-bit ABI, which callers must put in each cbSize.
#pragma once

#include <windef.h>
#include <guiddef.h>

#include <cstddef>

typedef PVOID HDEVINFO;
typedef ULONGLONG DWORDLONG;  // winnt.h's on Windows

// The setup API's own error codes (customer bit and error severity set).
#define ERROR_NO_DRIVER_SELECTED 0xE0000203L
#define ERROR_NO_DEVICE_SELECTED 0xE0000211L
#define ERROR_NO_SUCH_DEVINST 0xE000020BL
#define ERROR_INVALID_REG_PROPERTY 0xE0000209L
#define ERROR_NO_COMPAT_DRIVERS 0xE0000228L

#define LINE_LEN 256

// Device registry properties.
#define SPDRP_HARDWAREID 0x00000001
#define SPDRP_COMPATIBLEIDS 0x00000002
#define SPDRP_SERVICE 0x00000004

// SP_DEVINSTALL_PARAMS_W's Flags.
#define DI_ENUMSINGLEINF 0x00010000L
#define DI_NOFILECOPY 0x01000000L

// Driver list types and the one installer function built.
#define SPDIT_CLASSDRIVER 0x00000001
#define SPDIT_COMPATDRIVER 0x00000002
#define DIF_SELECTBESTCOMPATDRV 0x00000017
typedef UINT DI_FUNCTION;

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

typedef struct _SP_DEVINSTALL_PARAMS_W {
  DWORD cbSize;
  DWORD Flags;
  DWORD FlagsEx;
  HWND hwndParent;
  PVOID InstallMsgHandler;
  PVOID InstallMsgHandlerContext;
  PVOID FileQueue;
  ULONG_PTR ClassInstallReserved;
  DWORD Reserved;
  WCHAR DriverPath[MAX_PATH];
} SP_DEVINSTALL_PARAMS_W, *PSP_DEVINSTALL_PARAMS_W;

typedef struct _SP_DRVINFO_DATA_V2_W {
  DWORD cbSize;
  DWORD DriverType;
  ULONG_PTR Reserved;
  WCHAR Description[LINE_LEN];
  WCHAR MfgName[LINE_LEN];
  WCHAR ProviderName[LINE_LEN];
  FILETIME DriverDate;
  DWORDLONG DriverVersion;
} SP_DRVINFO_DATA_V2_W, *PSP_DRVINFO_DATA_V2_W;

static_assert(sizeof(SP_DEVINFO_DATA) == 32);
static_assert(sizeof(SP_DEVINSTALL_PARAMS_W) == 584 && offsetof(SP_DEVINSTALL_PARAMS_W, DriverPath) == 60);
static_assert(sizeof(SP_DRVINFO_DATA_V2_W) == 1568);
// The first version of the driver data, without date and version.
#define SP_DRVINFO_DATA_V1_W_SIZE 1552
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

// Device nodes. The SP_DEVINFO_DATA an interface detail or an open fills
// names a member of its list (DevInst is its position from 1, not a
// configuration manager handle); every call takes it with the list it came
// from. A member that is no longer present answers ERROR_NO_SUCH_DEVINST.
WINBASEAPI HDEVINFO WINAPI SetupDiCreateDeviceInfoList(const GUID *classGuid, HWND parent);
// The instance id's length in characters with its null is the size asked
// for; a smaller buffer ERROR_INSUFFICIENT_BUFFER.
WINBASEAPI BOOL WINAPI SetupDiGetDeviceInstanceIdW(HDEVINFO list, PSP_DEVINFO_DATA device, PWSTR instanceId,
                                                   DWORD instanceIdSize, PDWORD requiredSize);
// Adds the present node with that instance id (without case) to the list;
// flags 0 only (else ERROR_CALL_NOT_IMPLEMENTED).
WINBASEAPI BOOL WINAPI SetupDiOpenDeviceInfoW(HDEVINFO list, PCWSTR instanceId, HWND parent, DWORD openFlags,
                                              PSP_DEVINFO_DATA device);
// SPDRP_HARDWAREID, SPDRP_COMPATIBLEIDS (REG_MULTI_SZ) and SPDRP_SERVICE
// (REG_SZ); a property the node lacks ERROR_INVALID_DATA, another property
// ERROR_INVALID_REG_PROPERTY; a buffer too small ERROR_INSUFFICIENT_BUFFER
// with the size in bytes.
WINBASEAPI BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO list, PSP_DEVINFO_DATA device, DWORD property,
                                                         PDWORD propertyRegDataType, PBYTE buffer, DWORD bufferSize,
                                                         PDWORD requiredSize);
WINBASEAPI BOOL WINAPI SetupDiSetSelectedDevice(HDEVINFO list, PSP_DEVINFO_DATA device);
// A member's install parameters (the list's own when `device` is null):
// Flags and DriverPath are kept; the others read back as set.
WINBASEAPI BOOL WINAPI SetupDiGetDeviceInstallParamsW(HDEVINFO list, PSP_DEVINFO_DATA device,
                                                      PSP_DEVINSTALL_PARAMS_W params);
WINBASEAPI BOOL WINAPI SetupDiSetDeviceInstallParamsW(HDEVINFO list, PSP_DEVINFO_DATA device,
                                                      PSP_DEVINSTALL_PARAMS_W params);
// SPDIT_COMPATDRIVER from the one INF named by DriverPath with
// DI_ENUMSINGLEINF (the machine has no driver store: without the flag
// ERROR_CALL_NOT_IMPLEMENTED): the best-ranked model matching the node's
// hardware or compatible ids (<platform/InfMatch.h>), if any. An INF that
// cannot be read gives its open error.
WINBASEAPI BOOL WINAPI SetupDiBuildDriverInfoList(HDEVINFO list, PSP_DEVINFO_DATA device, DWORD driverType);
// DIF_SELECTBESTCOMPATDRV only (others ERROR_CALL_NOT_IMPLEMENTED):
// selects the list's driver, ERROR_NO_COMPAT_DRIVERS when it is empty.
WINBASEAPI BOOL WINAPI SetupDiCallClassInstaller(DI_FUNCTION installFunction, HDEVINFO list, PSP_DEVINFO_DATA device);
// The selected driver (V2 or V1 size): description, maker; none selected
// ERROR_NO_DRIVER_SELECTED.
WINBASEAPI BOOL WINAPI SetupDiGetSelectedDriverW(HDEVINFO list, PSP_DEVINFO_DATA device,
                                                 PSP_DRVINFO_DATA_V2_W driverInfo);
}
