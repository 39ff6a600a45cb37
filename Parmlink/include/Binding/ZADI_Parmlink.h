// The binding of a program to the client library: loads Parmlink.dll at run
// time, binds its eight exports by name and remembers the device the program
// connected to, so that every later call carries that id. Without a library
// every operation answers -1 (or false) and touches nothing.
//
// The control panel uses the wide form (ZADI_Parmlink: a UTF-16 path and the
// wide system calls); the ASIO driver the narrow form (ZADI_ParmlinkA: a
// UTF-8 path and the narrow calls). Both are one class template.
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
  virtual ~ZADI_ParmlinkT();
  ZADI_ParmlinkT(const ZADI_ParmlinkT &) = delete;
  ZADI_ParmlinkT &operator=(const ZADI_ParmlinkT &) = delete;

  virtual int FindDevices(VN::Variant &out);
  virtual int ConnectDevice(const ZADI_DeviceID *device, ZADI_ParamCallback callback, void *context);
  virtual int RequestParamValues(int firstParamId, int count);
  virtual int GetParamValue(int paramId, VN::Variant &out);
  virtual int SetParamValue(int paramId, const VN::Variant &value);
  virtual bool IsDeviceConnected();
  // 0 connected, -3 not connected, -1 without library (out untouched).
  virtual int GetDeviceID(ZADI_DeviceID *out);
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
  ZADI_ReleaseAllFn m_releaseAll = nullptr;
  ZADI_DeviceID m_deviceId{};
};

using ZADI_Parmlink = ZADI_ParmlinkT<WCHAR>;
using ZADI_ParmlinkA = ZADI_ParmlinkT<char>;

extern template class ZADI_ParmlinkT<WCHAR>;
extern template class ZADI_ParmlinkT<char>;
