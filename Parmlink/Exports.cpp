// The library's entry point and its eight exports, each a forward to the one
// device manager of the process. Pointers from the caller are checked: a null
// one is refused with E_POINTER instead of being used.
#include <new>

#include "DeviceManager.h"
#include "LibraryModule.h"
#include "ParmlinkApi.h"

namespace {

// Set at process attach and cleared at detach; every export reads it first, so a failed creation
// leaves each export returning ZADI_NoManager.
LDeviceManager *manager = nullptr;

HRESULT CreateDeviceManager() {
  // An existing manager is kept, not replaced.
  if (manager) return E_FAIL;
  manager = new (std::nothrow) LDeviceManager();
  if (!manager) return E_OUTOFMEMORY;
  // The module's own reference, the one ReleaseDeviceManager gives up.
  manager->AddRef();
  return 0;
}

int ReleaseDeviceManager() {
  if (!manager) return 1;
  LDeviceManager *released = manager;
  // Cleared before the release, so an export reached while the release runs finds no manager.
  manager = nullptr;
  released->Release();
  return 0;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    SetLibraryModule(instance);
    // A failed creation is not reported: the library loads anyway and its exports refuse with
    // ZADI_NoManager.
    CreateDeviceManager();
  } else if (reason == DLL_PROCESS_DETACH) {
    ReleaseDeviceManager();
  }
  return TRUE;
}

int ZADI_FindDevices(VN::Variant *devices) {
  // The manager is checked before the pointers, so with none even a null pointer gets
  // ZADI_NoManager.
  if (!manager) return ZADI_NoManager;
  if (!devices) return E_POINTER;
  return manager->FindDevices(devices);
}

int ZADI_ConnectDevice(const ZADI_DeviceID *device, ZADI_ParamCallback callback, void *context) {
  if (!manager) return ZADI_NoManager;
  // The context is not checked and may be null.
  if (!device || !callback) return E_POINTER;
  return manager->ConnectDevice(*device, callback, context);
}

int ZADI_RequestParamValues(const ZADI_DeviceID *device, int firstParamId, int count) {
  if (!manager) return ZADI_NoManager;
  if (!device) return E_POINTER;
  return manager->RequestParamValues(*device, firstParamId, count);
}

int ZADI_GetParamValue(const ZADI_DeviceID *device, int paramId, VN::Variant *value) {
  if (!manager) return ZADI_NoManager;
  if (!device || !value) return E_POINTER;
  return manager->GetParamValue(*device, paramId, value);
}

int ZADI_SetParamValue(const ZADI_DeviceID *device, int paramId, const VN::Variant *value) {
  if (!manager) return ZADI_NoManager;
  if (!device || !value) return E_POINTER;
  return manager->SetParamValue(*device, paramId, value);
}

int ZADI_DisconnectDevice(const ZADI_DeviceID *device) {
  if (!manager) return ZADI_NoManager;
  if (!device) return E_POINTER;
  return manager->DisconnectDevice(*device);
}

int ZADI_IsDeviceConnected(const ZADI_DeviceID *device) {
  if (!manager) return ZADI_NoManager;
  if (!device) return E_POINTER;
  return manager->IsDeviceConnected(*device);
}

int ZADI_ReleaseAll() {
  if (!manager) return ZADI_NoManager;
  // The manager stays; the emptied list fills again at the next ZADI_FindDevices.
  return manager->ReleaseAll();
}
}
