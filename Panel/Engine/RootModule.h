// The panel engine's root module: the top of the parameter tree, the cache of
// the fourteen parameters and the panel's way to the device's broker through
// the client library. The client library's reader thread reports changes
// through OnDeviceParamValue; the user-interface thread reads and writes.
#pragma once

#include <windows.h>

#include <cstdint>

#include "Binding/ZADI_Parmlink.h"
#include "Device.h"
#include "ObjectBase/Mutex.h"
#include "ParameterModules/IRootModule.h"
#include "Protocol/ParamIds.h"
#include "Utilities/Storage/Variant.h"

class LRootModule : public IRootModule {
 public:
  using NotificationCallback = void (*)(void *context, int id, const VN::Variant &value);

  // An offline root loads no client library; an empty or null path loads the
  // one beside the program.
  static VN::RCPtr<LRootModule> Create(bool offline, const WCHAR *libraryPath);

  int SetParamValueLocal(int id, const VN::Variant &value) override;
  VN::Variant GetParamValueLocal(int id) const override;
  int SetParamValueChild(int id, const VN::Variant &value) override;
  VN::Variant GetParamValueChild(int id) const override;
  int UpdateParamValue(int id, const VN::Variant &value) override;
  VN::Variant GetStoredParamValue(int id) const override;
  void NotifyParamValue(int id, const VN::Variant &value) override;
  // As the base, but a value the broker reported while the set was on its
  // way is kept over the value set.
  int SetParamValue(int id, const VN::Variant &value) override;
  VN::Variant GetParamValue(int id) override;
  int RequestParamValues(int firstId, int count) override;
  VN::RCPtr<IDevice> GetDevice() override { return m_device; }
  virtual void CreateSubModules();

  void SetNotificationCallback(NotificationCallback callback, void *context);
  // A change reported by the broker; runs on the client library's reader
  // thread.
  void OnDeviceParamValue(int id, const VN::Variant &value);
  // The client library's callback for a root given as its context.
  static void DeviceParamCallback(void *root, const ZADI_DeviceID *device, int id, const VN::Variant *value);

  ZADI_Parmlink &GetParmlink() { return m_parmlink; }
  // Connects the binding to a device, with this root receiving its changes.
  int ConnectDevice(const ZADI_DeviceID &device);
  // Reads every cached id from the client library and stores the values
  // without notifying them. Each read runs without the mutex (the library's
  // reader thread holds the library's device lock while it waits for the
  // mutex); only the store takes it. A value the broker reported while its
  // read was under way is newer and is kept.
  void LoadParamValues();
  const ZADI_DeviceID &GetConnectedDeviceID() const { return m_deviceId; }

 private:
  LRootModule(bool offline, const WCHAR *libraryPath);
  // The cache slot of an id, or -1 outside the cached range.
  int SlotOf(int id) const;

  VN::RCPtr<LDevice> m_device;
  VN::Variant m_cache[kParamCount];
  // Per slot, how many broker reports arrived (the reader thread counts).
  uint32_t m_heard[kParamCount] = {};
  NotificationCallback m_callback = nullptr;
  void *m_callbackContext = nullptr;
  ZADI_DeviceID m_deviceId{};
  mutable VN::Mutex m_mutex;
  // Last, so that it is destroyed first: its release waits for a callback
  // in flight on the library's reader thread, which uses the members above.
  ZADI_Parmlink m_parmlink;
};
