/*
 * Loads the client library, binds four exports, and shares each device connection among this
 * module's links through a locked, process-wide table of uses. ConnectDevice adds a use and
 * connects only when the device has no entry; Disconnect, run from the destructor, removes one use
 * and disconnects only when the last goes and this module made the connection.
 */
#include "ParmlinkLink.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "Binding/ParmlinkLibrary.h"

namespace {

// The devices this module's links use: how many links use each, and
// whether this module's connect made the connection (a connection another
// user of the library made in this process is used, never ended).
struct DeviceUse {
  ZADI_DeviceID device;
  int links;
  bool connectedHere;
};

std::mutex &UsesLock() {
  static std::mutex lock;
  return lock;
}

std::vector<DeviceUse> &Uses() {
  static std::vector<DeviceUse> uses;
  return uses;
}

std::vector<DeviceUse>::iterator FindUse(const ZADI_DeviceID &device) {
  return std::find_if(Uses().begin(), Uses().end(), [&](const DeviceUse &use) {
    return std::memcmp(use.device.bytes, device.bytes, sizeof device.bytes) == 0;
  });
}

void IgnoreParameter(void *, const ZADI_DeviceID *, int, const VN::Variant *) {}

}  // namespace

ParmlinkLink::ParmlinkLink(const std::string &path) {
  HMODULE module = LoadParmlinkLibrary(path.empty() ? nullptr : path.c_str());
  if (!module) return;
  // The module handle is kept only when all four exports bind; otherwise it is freed and every
  // call answers -1.
  if (BindParmlinkExport(module, "ZADI_FindDevices", m_findDevices) &&
      BindParmlinkExport(module, "ZADI_ConnectDevice", m_connectDevice) &&
      BindParmlinkExport(module, "ZADI_SetParamValue", m_setParamValue) &&
      BindParmlinkExport(module, "ZADI_DisconnectDevice", m_disconnectDevice))
    m_module = module;
  else
    FreeLibrary(module);
}

ParmlinkLink::~ParmlinkLink() {
  if (!m_module) return;
  Disconnect();
  FreeLibrary(m_module);
}

int ParmlinkLink::FindDevices(VN::Variant &out) { return m_module ? m_findDevices(&out) : -1; }

int ParmlinkLink::ConnectDevice(const ZADI_DeviceID &device) {
  // A link holds at most one device, so a second connect on the same link fails.
  if (!m_module || m_connected) return -1;
  std::lock_guard guard(UsesLock());
  int result = ZADI_OK;
  auto use = FindUse(device);
  if (use == Uses().end()) {
    result = m_connectDevice(&device, IgnoreParameter, nullptr);
    // An already-connected answer means another user of the library holds the connection: it is
    // recorded with connectedHere false, so this module never disconnects it.
    if (result < 0 && result != ZADI_AlreadyConnected) return result;
    Uses().push_back({device, 0, result >= 0});
    use = Uses().end() - 1;
  }
  ++use->links;
  m_device = device;
  m_connected = true;
  return result;
}

int ParmlinkLink::SetParamValue(int paramId, const VN::Variant &value) {
  return m_connected ? m_setParamValue(&m_device, paramId, &value) : -1;
}

void ParmlinkLink::Disconnect() {
  if (!m_connected) return;
  m_connected = false;
  std::lock_guard guard(UsesLock());
  auto use = FindUse(m_device);
  // A device missing from the table or still used by another link stays connected.
  if (use == Uses().end() || --use->links > 0) return;
  if (use->connectedHere) m_disconnectDevice(&m_device);
  Uses().erase(use);
}
