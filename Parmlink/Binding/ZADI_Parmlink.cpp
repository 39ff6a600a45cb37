#include "Binding/ZADI_Parmlink.h"

#include <cstring>

#include "Binding/ParmlinkLibrary.h"

namespace {

constexpr int kNotConnected = -3;

}  // namespace

template <class Char>
ZADI_ParmlinkT<Char>::ZADI_ParmlinkT(const Char *path) {
  HMODULE module = LoadParmlinkLibrary(path);
  if (!module) return;
  // A library without all eight exports is not used: a call through a
  // missing one would jump to null.
  bool complete = BindParmlinkExport(module, "ZADI_FindDevices", m_findDevices) &&
                  BindParmlinkExport(module, "ZADI_ConnectDevice", m_connectDevice) &&
                  BindParmlinkExport(module, "ZADI_RequestParamValues", m_requestParamValues) &&
                  BindParmlinkExport(module, "ZADI_GetParamValue", m_getParamValue) &&
                  BindParmlinkExport(module, "ZADI_SetParamValue", m_setParamValue) &&
                  BindParmlinkExport(module, "ZADI_DisconnectDevice", m_disconnectDevice) &&
                  BindParmlinkExport(module, "ZADI_IsDeviceConnected", m_isDeviceConnected) &&
                  BindParmlinkExport(module, "ZADI_ReleaseAll", m_releaseAll);
  if (complete) {
    m_module = module;
  } else {
    FreeLibrary(module);
  }
}

template <class Char>
ZADI_ParmlinkT<Char>::~ZADI_ParmlinkT() {
  if (!m_module) return;
  m_releaseAll();
  FreeLibrary(m_module);
  m_module = nullptr;
}

template <class Char>
int ZADI_ParmlinkT<Char>::FindDevices(VN::Variant &out) {
  return m_module ? m_findDevices(&out) : -1;
}

template <class Char>
int ZADI_ParmlinkT<Char>::ConnectDevice(const ZADI_DeviceID *device, ZADI_ParamCallback callback, void *context) {
  if (!m_module) return -1;
  std::memcpy(&m_deviceId, device, sizeof(m_deviceId));
  return m_connectDevice(device, callback, context);
}

template <class Char>
int ZADI_ParmlinkT<Char>::RequestParamValues(int firstParamId, int count) {
  return m_module ? m_requestParamValues(&m_deviceId, firstParamId, count) : -1;
}

template <class Char>
int ZADI_ParmlinkT<Char>::GetParamValue(int paramId, VN::Variant &out) {
  return m_module ? m_getParamValue(&m_deviceId, paramId, &out) : -1;
}

template <class Char>
int ZADI_ParmlinkT<Char>::SetParamValue(int paramId, const VN::Variant &value) {
  return m_module ? m_setParamValue(&m_deviceId, paramId, &value) : -1;
}

template <class Char>
bool ZADI_ParmlinkT<Char>::IsDeviceConnected() {
  return m_module && m_isDeviceConnected(&m_deviceId) == 0;
}

template <class Char>
int ZADI_ParmlinkT<Char>::GetDeviceID(ZADI_DeviceID *out) {
  if (!m_module) return -1;
  std::memcpy(out, &m_deviceId, sizeof(m_deviceId));
  return IsDeviceConnected() ? 0 : kNotConnected;
}

template <class Char>
int ZADI_ParmlinkT<Char>::DisconnectDevice() {
  return m_module ? m_disconnectDevice(&m_deviceId) : -1;
}

template class ZADI_ParmlinkT<WCHAR>;
template class ZADI_ParmlinkT<char>;
