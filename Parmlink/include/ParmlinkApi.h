// The client library's eight exports, as the programs that load the library
// bind them by name. Results are HRESULT-style: 0 success, negative codes
// as listed with each export, E_FAIL when pipe I/O failed.
#pragma once

#include <windows.h>

#include "Utilities/Storage/Variant.h"

// One device instance: its DeviceTypeId (16 bytes) and its InstanceId
// (16 bytes). Equal when all 32 bytes are equal.
struct ZADI_DeviceID {
  BYTE bytes[32];
};
static_assert(sizeof(ZADI_DeviceID) == 32);

// Runs on the connection's reader thread; the pointers are valid for the
// call only. It must not call the library.
typedef void (*ZADI_ParamCallback)(void *context, const ZADI_DeviceID *device, int paramId, const VN::Variant *value);

#ifdef PARMLINK_BUILD
#define PARMLINK_API __declspec(dllexport)
#else
#define PARMLINK_API
#endif

// Results shared by the exports.
enum ZADI_Result : int {
  ZADI_OK = 0,
  ZADI_NotAttached = 1,
  ZADI_NoManager = -1,
  ZADI_NotListed = -2,
  ZADI_NotConnected = -3,
  ZADI_AlreadyConnected = -5,
  ZADI_PipesNotOpened = -6,
  ZADI_NoDriverKey = -19,
};

extern "C" {
PARMLINK_API int ZADI_FindDevices(VN::Variant *devices);
PARMLINK_API int ZADI_ConnectDevice(const ZADI_DeviceID *device, ZADI_ParamCallback callback, void *context);
PARMLINK_API int ZADI_RequestParamValues(const ZADI_DeviceID *device, int firstParamId, int count);
PARMLINK_API int ZADI_GetParamValue(const ZADI_DeviceID *device, int paramId, VN::Variant *value);
PARMLINK_API int ZADI_SetParamValue(const ZADI_DeviceID *device, int paramId, const VN::Variant *value);
PARMLINK_API int ZADI_DisconnectDevice(const ZADI_DeviceID *device);
PARMLINK_API int ZADI_IsDeviceConnected(const ZADI_DeviceID *device);
PARMLINK_API int ZADI_ReleaseAll();
}

// The exports' types, for binding them with GetProcAddress.
using ZADI_FindDevicesFn = decltype(&ZADI_FindDevices);
using ZADI_ConnectDeviceFn = decltype(&ZADI_ConnectDevice);
using ZADI_RequestParamValuesFn = decltype(&ZADI_RequestParamValues);
using ZADI_GetParamValueFn = decltype(&ZADI_GetParamValue);
using ZADI_SetParamValueFn = decltype(&ZADI_SetParamValue);
using ZADI_DisconnectDeviceFn = decltype(&ZADI_DisconnectDevice);
using ZADI_IsDeviceConnectedFn = decltype(&ZADI_IsDeviceConnected);
using ZADI_ReleaseAllFn = decltype(&ZADI_ReleaseAll);
