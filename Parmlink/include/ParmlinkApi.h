// The client library's eight exports, as the programs that load the library
// bind them by name. Results are HRESULT-style: 0 success, the small codes of
// ZADI_Result as listed with each export, E_FAIL when pipe I/O failed or a
// reply was not accepted, E_POINTER for a null pointer argument. Every export
// answers ZADI_NoManager when the library's device manager could not be made
// at load.
//
// Order of use: ZADI_FindDevices first (an id is known only once a
// ZADI_FindDevices listed it), ZADI_ConnectDevice, then any number of the
// value calls, and ZADI_DisconnectDevice at the end; ZADI_ReleaseAll
// disconnects and forgets everything and is called before the library is
// unloaded. A value call waits for the broker's reply for at most 5 s, after
// which the request pipe is closed and the call fails with E_FAIL.
//
// Threads: the exports may be called from any thread at once. The library
// holds its list's lock only while it reads or changes the list, and no
// thread waits for a callback or a reader while it holds a lock that a
// callback may need: a callback may call every export but
// ZADI_DisconnectDevice and ZADI_ReleaseAll, for any device, also while
// another thread disconnects it (a value call then fails, E_FAIL or
// ZADI_NotListed, instead of waiting).
//
// Delivery: each connection delivers nothing before its own handshake (the
// attach state, -2), also when the same device was connected before; a
// disconnect closes delivery, and no callback starts after
// ZADI_DisconnectDevice has begun to wait. When a connection's reader ends
// without a disconnect (the broker ended or dropped this client), the
// callback gets the attach state false once; the device still counts as
// connected until it is disconnected.
//
// Reaching a broker: a connect made while the device's broker ends reaches
// the next broker (it starts one again when the one it started found the
// ending one still holding the instance).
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
// call only. It must not call ZADI_DisconnectDevice or ZADI_ReleaseAll (the
// disconnect would wait for the callback's own thread).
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
// Lists the device instances of the package registry key: `devices` becomes
// a byte block of 32-byte ZADI_DeviceIDs, attached devices first (the last
// attached first), then detached ones (the last detached first); connected
// devices are kept even when their key went. The caller's Variant allocates the block.
// ZADI_OK; ZADI_NoDriverKey when the package key cannot be opened (`devices`
// is left as it was); E_POINTER.
PARMLINK_API int ZADI_FindDevices(VN::Variant *devices);

// Connects to the device's broker (starting Brokerd.exe when its pipes are
// missing, again when the one started found an ending broker still holding
// the instance) and starts the reader thread that calls `callback` with every
// value the broker sends, and with the attach state's id (-2) as a bool
// whenever the attach state changes, and false once when the broker goes
// away from this connection.
// ZADI_OK connected and attached; ZADI_NotAttached connected, the device not
// attached (or its state unreadable); ZADI_NotListed; ZADI_AlreadyConnected;
// ZADI_PipesNotOpened when no broker's pipes could be opened; E_POINTER.
// ZADI_AlreadyConnected also while another thread's disconnect of the device
// is under way.
PARMLINK_API int ZADI_ConnectDevice(const ZADI_DeviceID *device, ZADI_ParamCallback callback, void *context);

// Asks the broker to send `count` values from `firstParamId` on; they arrive
// through the callback. ZADI_OK written; ZADI_NotListed when the id is not
// listed or not connected; E_FAIL when the write failed; E_POINTER.
PARMLINK_API int ZADI_RequestParamValues(const ZADI_DeviceID *device, int firstParamId, int count);

// Reads one value from the broker and waits for its reply. The size in bytes
// of the reply message (16 or more) on success, the value in `value` (the
// caller's Variant allocates it); ZADI_NotListed when the id is not listed or
// not connected; E_FAIL when the write or read failed, the wait passed 5 s,
// or the reply is not a value of `paramId`; E_POINTER.
PARMLINK_API int ZADI_GetParamValue(const ZADI_DeviceID *device, int paramId, VN::Variant *value);

// Writes one value to the broker; the broker's answer, if any, arrives as a
// notification. ZADI_OK written; ZADI_NotListed when the id is not listed or
// not connected; E_INVALIDARG when the value does not fit one pipe message
// (4096 bytes); E_FAIL when the write failed; E_POINTER.
PARMLINK_API int ZADI_SetParamValue(const ZADI_DeviceID *device, int paramId, const VN::Variant *value);

// Closes the device's pipes and waits for its reader thread (a callback
// under way ends first; none starts after). Never call it (or
// ZADI_ReleaseAll) from the callback: the reader would wait for itself.
// ZADI_OK; ZADI_NotListed when the id is not listed or not connected (or
// another thread's disconnect of it is under way); E_POINTER.
PARMLINK_API int ZADI_DisconnectDevice(const ZADI_DeviceID *device);

// ZADI_OK connected (also when its broker went away since: a connection
// stays until it is disconnected); ZADI_NotConnected listed but not
// connected; ZADI_NotListed; E_POINTER.
PARMLINK_API int ZADI_IsDeviceConnected(const ZADI_DeviceID *device);

// Disconnects every device and empties the list. ZADI_OK.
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
