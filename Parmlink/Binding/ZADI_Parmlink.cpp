#include "Binding/ZADI_Parmlink.h"

#include <cstring>

#include "Utilities/Storage/StringT.h"

namespace {

constexpr DWORD kPathCapacity = MAX_PATH + 1;
constexpr int kNotConnected = -3;

// The folder of the running program followed by "Parmlink.dll"; a name cut at
// the buffer's bound would name another folder, and then the bare name
// stays (the loader looks for it in the program's folder only).
VN::StringW DefaultLibraryPath() {
  WCHAR program[kPathCapacity] = {};
  DWORD length = GetModuleFileNameW(nullptr, program, kPathCapacity);
  VN::StringW path(length > 0 && length < kPathCapacity ? program : u"");
  return path.Left(path.ReverseFind(u'\\') + 1) + VN::StringW(u"Parmlink.dll");
}

HMODULE Load(const WCHAR *path) { return path ? LoadLibraryW(path) : LoadLibraryW(DefaultLibraryPath().GetChars()); }

HMODULE Load(const char *path) {
  return path ? LoadLibraryA(path) : LoadLibraryA(DefaultLibraryPath().ToNarrow().GetChars());
}

template <class F>
bool Bind(HMODULE module, const char *name, F &out) {
  out = reinterpret_cast<F>(GetProcAddress(module, name));
  return out != nullptr;
}

}  // namespace

template <class Char>
ZADI_ParmlinkT<Char>::ZADI_ParmlinkT(const Char *path) {
  HMODULE module = Load(path);
  if (!module) return;
  // A library without all eight exports is not used: a call through a
  // missing one would jump to null.
  bool complete =
      Bind(module, "ZADI_FindDevices", m_findDevices) && Bind(module, "ZADI_ConnectDevice", m_connectDevice) &&
      Bind(module, "ZADI_RequestParamValues", m_requestParamValues) &&
      Bind(module, "ZADI_GetParamValue", m_getParamValue) && Bind(module, "ZADI_SetParamValue", m_setParamValue) &&
      Bind(module, "ZADI_DisconnectDevice", m_disconnectDevice) &&
      Bind(module, "ZADI_IsDeviceConnected", m_isDeviceConnected) && Bind(module, "ZADI_ReleaseAll", m_releaseAll);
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
