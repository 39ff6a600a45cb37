// The driver's link to the client library: loads the library by path, binds
// the exports the driver uses by name and connects to one device's broker.
// It ends only its own connection: the library keeps one connection per
// device for the whole process (ZADI_ReleaseAll would end every driver
// object's and every other user's), so the module counts its objects'
// uses of each device and the last one out disconnects it with
// ZADI_DisconnectDevice, and only when this module made the connection.
// Without a library every call answers -1 and touches nothing.
#pragma once

#include <windows.h>

#include <string>

#include "ParmlinkApi.h"

class ParmlinkLink {
 public:
  // `path` is the library's full file name; empty: "Parmlink.dll" in the
  // folder of the running program.
  explicit ParmlinkLink(const std::string &path);
  // Ends this link's use of its device (the connection with the last
  // use), then drops its reference to the library.
  ~ParmlinkLink();
  ParmlinkLink(const ParmlinkLink &) = delete;
  ParmlinkLink &operator=(const ParmlinkLink &) = delete;

  bool IsLoaded() const { return m_module != nullptr; }
  int FindDevices(VN::Variant &out);
  // Connects to the device's broker with a callback that ignores what it
  // sends, or shares the connection this module already has to it.
  int ConnectDevice(const ZADI_DeviceID &device);
  // To the connected device's broker; -1 before a connection.
  int SetParamValue(int paramId, const VN::Variant &value);

 private:
  void Disconnect();

  HMODULE m_module = nullptr;
  ZADI_FindDevicesFn m_findDevices = nullptr;
  ZADI_ConnectDeviceFn m_connectDevice = nullptr;
  ZADI_SetParamValueFn m_setParamValue = nullptr;
  ZADI_DisconnectDeviceFn m_disconnectDevice = nullptr;
  ZADI_DeviceID m_device{};
  bool m_connected = false;
};
