/*
 * Implements the ZADI client calls over one mutex-guarded state that the test drives through the
 * HoldingParmlink_ exports. ZADI_FindDevices returns whatever List stored. ZADI_SetParamValue
 * records bool sets and, once HoldNext has armed a parameter, blocks the first matching set until
 * Release clears holding. HoldNext must come before that set for it to be held, and Release
 * disarms so that later sets return at once. The remaining ZADI calls return fixed results.
 */
#include "HoldingParmlink.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kBytesType = 8;
constexpr int kMostDevices = 4;

std::mutex lock;
std::condition_variable released;
ZADI_DeviceID listed[kMostDevices];
int listedCount = 0;
std::vector<std::pair<int, int>> switches;  // (parameter, value)
int heldParameter = 0;
bool armed = false;
bool holding = false;

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

extern "C" {

PARMLINK_API void HoldingParmlink_List(const ZADI_DeviceID *devices, int count) {
  std::lock_guard guard(lock);
  listedCount = count < kMostDevices ? count : kMostDevices;
  std::memcpy(listed, devices, sizeof(ZADI_DeviceID) * static_cast<size_t>(listedCount));
}

PARMLINK_API void HoldingParmlink_HoldNext(int paramId) {
  std::lock_guard guard(lock);
  switches.clear();
  heldParameter = paramId;
  armed = true;
}

PARMLINK_API int HoldingParmlink_Holding() {
  std::lock_guard guard(lock);
  return holding ? 1 : 0;
}

PARMLINK_API void HoldingParmlink_Release() {
  std::lock_guard guard(lock);
  armed = false;
  holding = false;
  released.notify_all();
}

// The return counts every match, even past capacity, so a caller can see truncation: with five
// matches and capacity 2, two values are written and 5 is returned.
PARMLINK_API int HoldingParmlink_Switches(int paramId, int *values, int capacity) {
  std::lock_guard guard(lock);
  int count = 0;
  for (auto [id, value] : switches) {
    if (id != paramId) continue;
    if (count < capacity) values[count] = value;
    ++count;
  }
  return count;
}

int ZADI_FindDevices(VN::Variant *devices) {
  std::lock_guard guard(lock);
  devices->SetFromData(kBytesType, listed, sizeof(ZADI_DeviceID) * static_cast<size_t>(listedCount));
  return 0;
}

int ZADI_ConnectDevice(const ZADI_DeviceID *, ZADI_ParamCallback, void *) { return 0; }

int ZADI_RequestParamValues(const ZADI_DeviceID *, int, int) { return 0; }

int ZADI_GetParamValue(const ZADI_DeviceID *, int, VN::Variant *) { return ZADI_NotConnected; }

// The value is recorded before the set is held, so that a test sees what
// the held call carries.
int ZADI_SetParamValue(const ZADI_DeviceID *, int paramId, const VN::Variant *value) {
  std::unique_lock guard(lock);
  // Only bool values are recorded, detected by comparing with the type of a Variant built from
  // true.
  if (value->GetType() == VN::Variant(true).GetType()) switches.emplace_back(paramId, value->GetBool() ? 1 : 0);
  // The !holding test lets one set be held at a time.
  if (armed && !holding && paramId == heldParameter) {
    holding = true;
    // The wait releases the lock, so the test can call Holding and Release while the driver's call
    // is parked here.
    released.wait(guard, [] { return !holding; });
  }
  return 0;
}

int ZADI_DisconnectDevice(const ZADI_DeviceID *) { return 0; }

int ZADI_IsDeviceConnected(const ZADI_DeviceID *) { return 0; }

int ZADI_ReleaseAll() { return 0; }

}  // extern "C"
