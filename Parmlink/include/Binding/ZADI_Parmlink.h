// The binding of a program to the client library: loads Parmlink.dll at run
// time, binds its eight exports by name and remembers the device the program
// connected to, so that every later call carries that id. Without a library
// every operation answers -1 (or false) and touches nothing.
//
// The control panel uses the wide form (ZADI_Parmlink: a UTF-16 path and the
// wide system calls); the ASIO driver the narrow form (ZADI_ParmlinkA: a
// UTF-8 path and the narrow calls). Both are one class template.
//
// A binding ends only its own use of a device. The library keeps one
// connection per device for the whole process (ZADI_ReleaseAll would end
// every user's), so the module that links the binding counts its bindings'
// uses of each device of each loaded library: the first connect makes the
// connection, later ones share it (the library answers ZADI_AlreadyConnected,
// passed on), and the last use to end disconnects the device, only when a
// connect of this module made the connection (one another user of the
// library made is used and never ended). A use ends with the binding's
// DisconnectDevice or its destruction. The count is the module's: two
// modules that link the binding count apart.
//
// Callbacks: a connection this module made delivers each value to the
// callback of every binding using it (a binding's latest connect to the
// device names its callback); one made by another user keeps that user's
// callback, so the bindings sharing it hear nothing. Once a binding's use
// has ended its callback is not running and never runs again. A callback
// may call the value operations of any binding, but must not connect,
// disconnect or destroy one (that waits for the deliveries).
#pragma once

#include <windows.h>

#include "ParmlinkApi.h"
#include "Utilities/Storage/Variant.h"

template <class Char>
class ZADI_ParmlinkT {
 public:
  // The library's full file name, or null for "Parmlink.dll" in the folder of
  // the running program.
  explicit ZADI_ParmlinkT(const Char *path);
  // Ends this binding's uses (the connection with the last use), then drops
  // its reference to the library.
  virtual ~ZADI_ParmlinkT();
  ZADI_ParmlinkT(const ZADI_ParmlinkT &) = delete;
  ZADI_ParmlinkT &operator=(const ZADI_ParmlinkT &) = delete;

  virtual int FindDevices(VN::Variant &out);
  // Stores the id (also when the connect fails), then connects or shares the
  // connection: the library's result (ZADI_AlreadyConnected when sharing).
  virtual int ConnectDevice(const ZADI_DeviceID *device, ZADI_ParamCallback callback, void *context);
  virtual int RequestParamValues(int firstParamId, int count);
  virtual int GetParamValue(int paramId, VN::Variant &out);
  virtual int SetParamValue(int paramId, const VN::Variant &value);
  // Whether the library has the stored device connected (whoever uses it).
  virtual bool IsDeviceConnected();
  // 0 connected, -3 not connected, -1 without library (out untouched).
  virtual int GetDeviceID(ZADI_DeviceID *out);
  // Ends this binding's use of the stored device: ZADI_DisconnectDevice's
  // result when it was the last use of a connection this module made, else
  // 0; ZADI_NotListed when the binding has no use of it.
  virtual int DisconnectDevice();

  bool IsLoaded() const { return m_module != nullptr; }

 private:
  HMODULE m_module = nullptr;
  ZADI_FindDevicesFn m_findDevices = nullptr;
  ZADI_ConnectDeviceFn m_connectDevice = nullptr;
  ZADI_RequestParamValuesFn m_requestParamValues = nullptr;
  ZADI_GetParamValueFn m_getParamValue = nullptr;
  ZADI_SetParamValueFn m_setParamValue = nullptr;
  ZADI_DisconnectDeviceFn m_disconnectDevice = nullptr;
  ZADI_IsDeviceConnectedFn m_isDeviceConnected = nullptr;
  ZADI_ReleaseAllFn m_releaseAll = nullptr;  // bound, never called
  ZADI_DeviceID m_deviceId{};
};

using ZADI_Parmlink = ZADI_ParmlinkT<WCHAR>;
using ZADI_ParmlinkA = ZADI_ParmlinkT<char>;

extern template class ZADI_ParmlinkT<WCHAR>;
extern template class ZADI_ParmlinkT<char>;
