// A client library for the engine's tests, with the real library's exports
// and a scripted order: it lists TAVRA_SCRIPTED_DEVICES devices (none when
// unset), answers each get of id i with 100 + i, and while the get of id 3
// runs, its reader thread reports (3, 999) and (12, 999) and ends. Before a
// connect, gets and sets are refused as the real library refuses them. What it
// was asked is kept in the environment, which the test shares:
// TAVRA_SCRIPTED_CONNECTS counts the connects, TAVRA_SCRIPTED_SETS lists the
// ids set ("5,", ...).
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "ParmlinkApi.h"

namespace {

constexpr int32_t kBytesType = 8;

ZADI_ParamCallback callback = nullptr;
void *callbackContext = nullptr;
bool connected = false;

void AppendToEnvironment(const char *name, const std::string &text) {
  const char *old = std::getenv(name);
  setenv(name, ((old ? old : "") + text).c_str(), 1);
}

void CountInEnvironment(const char *name) {
  const char *old = std::getenv(name);
  setenv(name, std::to_string((old ? std::atoi(old) : 0) + 1).c_str(), 1);
}

VN::Variant Int32(int v) {
  VN::Variant value;
  value.SetInt32(v);
  return value;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

int ZADI_FindDevices(VN::Variant *devices) {
  const char *count = std::getenv("TAVRA_SCRIPTED_DEVICES");
  const int n = count ? std::atoi(count) : 0;
  std::string bytes(sizeof(ZADI_DeviceID) * n, '\x5A');
  devices->SetFromData(kBytesType, bytes.data(), bytes.size());
  return 0;
}

int ZADI_ConnectDevice(const ZADI_DeviceID *, ZADI_ParamCallback call, void *context) {
  CountInEnvironment("TAVRA_SCRIPTED_CONNECTS");
  callback = call;
  callbackContext = context;
  connected = true;
  return 0;
}

int ZADI_RequestParamValues(const ZADI_DeviceID *, int, int) { return 0; }

int ZADI_GetParamValue(const ZADI_DeviceID *device, int paramId, VN::Variant *value) {
  if (!connected) return ZADI_NotConnected;
  if (paramId == 3 && callback) {
    std::thread reader([device] {
      const VN::Variant late = Int32(999);
      callback(callbackContext, device, 3, &late);
      callback(callbackContext, device, 12, &late);
    });
    reader.join();
  }
  *value = Int32(100 + paramId);
  return 1;
}

int ZADI_SetParamValue(const ZADI_DeviceID *, int paramId, const VN::Variant *) {
  if (!connected) return ZADI_NotConnected;
  AppendToEnvironment("TAVRA_SCRIPTED_SETS", std::to_string(paramId) + ",");
  return 0;
}

int ZADI_DisconnectDevice(const ZADI_DeviceID *) {
  connected = false;
  callback = nullptr;
  return 0;
}

int ZADI_IsDeviceConnected(const ZADI_DeviceID *) { return connected ? 0 : ZADI_NotConnected; }

int ZADI_ReleaseAll() { return 0; }
