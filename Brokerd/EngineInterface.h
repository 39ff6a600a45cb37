// The link from the parameter model to the clients: the root module's value
// callback lands here and goes on to the connection manager, which encodes
// and queues it. The engine interface owns the root module once it is built.
#pragma once

#include "Common/DeviceInstancePersistantStore.h"
#include "ObjectBase/RefCountedObject.h"
#include "Utilities/Storage/Variant.h"

class IDeviceNotificationReceiver {
 public:
  virtual void OnParamValueChanged(VN::LRefCountedObject *sender, int id, const VN::Variant &value) = 0;

 protected:
  ~IDeviceNotificationReceiver() = default;
};

class LEngineInterface : public virtual VN::LRefCountedObject {
 public:
  LEngineInterface(const VN::RCPtr<LDeviceInstancePersistantStore> &store, IDeviceNotificationReceiver *receiver);
  // Destroys the root module when it owns it: no notification follows.
  ~LEngineInterface() override;

  // The root module's callback; the context is the engine interface.
  static void ParamValueCallback(void *context, int id, const VN::Variant &value);
  void OnParamValueChanged(int id, const VN::Variant &value);
  // Builds the root module over the store; 0 or E_FAIL.
  int CreateRootModule();

 private:
  bool m_ownsRoot = false;
  IDeviceNotificationReceiver *m_receiver;
  VN::RCPtr<LDeviceInstancePersistantStore> m_store;
};
