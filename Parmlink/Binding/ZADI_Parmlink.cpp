#include "Binding/ZADI_Parmlink.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "Binding/ParmlinkLibrary.h"

namespace {

constexpr int kNotConnected = -3;

// One device of one loaded library as this module's bindings use it. A
// connection this module made names the record as its callback's context,
// so records are never freed: a late delivery finds one without users.
struct DeviceUse {
  struct User {
    const void *binding;
    ZADI_ParamCallback callback;
    void *context;
  };

  DeviceUse(HMODULE library, const ZADI_DeviceID &device) : library(library), device(device) {}

  std::vector<User>::iterator FindUser(const void *binding) {
    return std::find_if(users.begin(), users.end(), [&](const User &user) { return user.binding == binding; });
  }

  const HMODULE library;
  const ZADI_DeviceID device;
  // Held across every connect and disconnect of the device this module
  // makes and while its uses change; taken before `delivery`, never inside
  // a callback. One device's connect or disconnect, which may wait seconds
  // for a broker, holds up no other device's.
  std::mutex connecting;
  // A connect of this module made the library's connection, which is then
  // ended by the last use.
  bool connectedHere = false;
  // Held across each delivery and while the users change, so that a user
  // removed is not being called and never is again.
  std::mutex delivery;
  std::vector<User> users;
};

// Guards the list of records, only while it is read or grown. Both live as
// long as the process: a binding may be destroyed by another static
// object's destructor.
std::mutex &UsesLock() {
  static auto *lock = new std::mutex;
  return *lock;
}

std::vector<std::unique_ptr<DeviceUse>> &Uses() {
  static auto *uses = new std::vector<std::unique_ptr<DeviceUse>>;
  return *uses;
}

// Under the uses lock.
DeviceUse *Lookup(HMODULE library, const ZADI_DeviceID &device) {
  for (const auto &use : Uses())
    if (use->library == library && std::memcmp(use->device.bytes, device.bytes, sizeof device.bytes) == 0)
      return use.get();
  return nullptr;
}

DeviceUse *FindUse(HMODULE library, const ZADI_DeviceID &device) {
  std::lock_guard guard(UsesLock());
  return Lookup(library, device);
}

DeviceUse &FindOrAddUse(HMODULE library, const ZADI_DeviceID &device) {
  std::lock_guard guard(UsesLock());
  if (DeviceUse *found = Lookup(library, device)) return *found;
  return *Uses().emplace_back(std::make_unique<DeviceUse>(library, device));
}

// The records of one library, as they are now.
std::vector<DeviceUse *> UsesOf(HMODULE library) {
  std::lock_guard guard(UsesLock());
  std::vector<DeviceUse *> found;
  for (const auto &use : Uses())
    if (use->library == library) found.push_back(use.get());
  return found;
}

// The library's callback for the connections this module makes.
void Deliver(void *context, const ZADI_DeviceID *device, int paramId, const VN::Variant *value) {
  auto *use = static_cast<DeviceUse *>(context);
  std::lock_guard guard(use->delivery);
  for (const DeviceUse::User &user : use->users) user.callback(user.context, device, paramId, value);
}

void RemoveUser(DeviceUse &use, const void *binding) {
  std::lock_guard guard(use.delivery);
  auto user = use.FindUser(binding);
  if (user != use.users.end()) use.users.erase(user);
}

// The binding is a user before the connect, so that the connection's first
// delivery reaches it; a connect that neither made nor found a connection
// takes that use back.
int BeginUse(HMODULE library, const void *binding, const ZADI_DeviceID &device, ZADI_ParamCallback callback,
             void *context, ZADI_ConnectDeviceFn connect) {
  DeviceUse &use = FindOrAddUse(library, device);
  std::lock_guard guard(use.connecting);
  bool joined = false;
  {
    std::lock_guard deliveries(use.delivery);
    auto user = use.FindUser(binding);
    if (user == use.users.end()) {
      use.users.push_back({binding, callback, context});
      joined = true;
    } else {
      user->callback = callback;
      user->context = context;
    }
  }
  const int result = connect(&device, Deliver, &use);
  if (result >= 0) {
    use.connectedHere = true;
  } else if (result != ZADI_AlreadyConnected && joined) {
    RemoveUser(use, binding);
  }
  return result;
}

// The last use of a connection made here disconnects it; the library then
// delivers nothing more.
int EndUse(DeviceUse *use, const void *binding, ZADI_DisconnectDeviceFn disconnect) {
  if (!use) return ZADI_NotListed;
  std::lock_guard guard(use->connecting);
  if (use->FindUser(binding) == use->users.end()) return ZADI_NotListed;
  int result = ZADI_OK;
  if (use->users.size() == 1 && use->connectedHere) {
    result = disconnect(&use->device);
    use->connectedHere = false;
  }
  RemoveUser(*use, binding);
  return result;
}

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
  for (DeviceUse *use : UsesOf(m_module)) EndUse(use, this, m_disconnectDevice);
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
  if (!device) return E_POINTER;
  std::memcpy(&m_deviceId, device, sizeof(m_deviceId));
  if (!callback) return E_POINTER;
  return BeginUse(m_module, this, m_deviceId, callback, context, m_connectDevice);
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
  if (!m_module) return -1;
  return EndUse(FindUse(m_module, m_deviceId), this, m_disconnectDevice);
}

template class ZADI_ParmlinkT<WCHAR>;
template class ZADI_ParmlinkT<char>;
