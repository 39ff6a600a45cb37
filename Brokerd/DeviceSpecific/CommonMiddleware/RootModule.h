// The broker's root parameter module: the process's one root, owning ids
// 0..13 and the special ids. It stores values in the instance store (also
// its IDriver), reports every value to notify through one callback, does
// all its work under one recursive lock and follows the driver-side
// notifications: device ready, device gone, attach synchronisation and
// driver value changes.
#pragma once

#include <cstdint>

#include "Common/DeviceInstancePersistantStore.h"
#include "IDriver.h"
#include "ObjectBase/Mutex.h"
#include "ParameterModules/IRootModule.h"

class LDevice;

// Called with every value to notify, under the root's lock.
using ParamValueCallback = void (*)(void *context, int id, const VN::Variant &value);

class LRootModule : public IRootModule, public IDriverNotificationReceiver {
 public:
  // E_FAIL when the process has a root already; else builds the tree,
  // writes or loads the values, attaches to the store and returns 0.
  static int CreateRootModule(ParamValueCallback callback, void *context,
                              const VN::RCPtr<LDeviceInstancePersistantStore> &store);
  // Driver notifications stop; the store forgets the root; the process's
  // reference goes.
  static void DestroyRootModule();
  static VN::RCPtr<LRootModule> GetRootModule();

  int SetParamValueLocal(int id, const VN::Variant &value) override;
  VN::Variant GetParamValueLocal(int id) const override;
  int SetParamValueChild(int id, const VN::Variant &value) override;
  VN::Variant GetParamValueChild(int id) const override;
  int UpdateParamValue(int id, const VN::Variant &value) override;
  VN::Variant GetStoredParamValue(int id) const override;

  void NotifyParamValue(int id, const VN::Variant &value) override;
  int SetParamValue(int id, const VN::Variant &value) override;
  VN::Variant GetParamValue(int id) override;
  int RequestParamValues(int firstId, int count) override;
  VN::RCPtr<IDevice> GetDevice() override;
  virtual VN::RCPtr<LDevice> CreateDevice();

  int OnDriverNotification(int id, const void *data, uint32_t size) override;
  // Under the root's lock, which client sets hold while they write.
  void RunExclusive(void (*work)(void *), void *context) override;

  IDriver &GetDriver() const { return *m_store; }
  LDeviceInstancePersistantStore &GetStore() const { return *m_store; }
  ~LRootModule() override;

 private:
  LRootModule();

  int HostMonitorGains(const VN::Variant &value);
  void OnDeviceReady();
  void OnDeviceGone();
  void RequestStatusValues();
  bool StoredBool(int relativeId) const;

  VN::RCPtr<LDevice> m_device;
  ParamValueCallback m_callback = nullptr;
  void *m_context = nullptr;
  VN::RCPtr<LDeviceInstancePersistantStore> m_store;
  bool m_enabled = false;
  mutable VN::Mutex m_lock;
};

// The root above a module of the broker's tree, or null.
LRootModule *FindRoot(const LParameterizedModule *module);
