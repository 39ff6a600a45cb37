/*
 * Forwards the root module's value callbacks to the notification receiver, and owns the root
 * module once CreateRootModule succeeds, so the destructor destroys it only in that case.
 */
#include "EngineInterface.h"

#include "DeviceSpecific/CommonMiddleware/RootModule.h"

LEngineInterface::LEngineInterface(const VN::RCPtr<LDeviceInstancePersistantStore> &store,
                                   IDeviceNotificationReceiver *receiver)
    : m_receiver(receiver), m_store(store) {}

LEngineInterface::~LEngineInterface() {
  if (m_ownsRoot) LRootModule::DestroyRootModule();
}

void LEngineInterface::ParamValueCallback(void *context, int id, const VN::Variant &value) {
  // The context is the pointer CreateRootModule handed to the root module, which is this engine
  // interface.
  static_cast<LEngineInterface *>(context)->OnParamValueChanged(id, value);
}

void LEngineInterface::OnParamValueChanged(int id, const VN::Variant &value) {
  // With no receiver the value is dropped.
  if (m_receiver) m_receiver->OnParamValueChanged(this, id, value);
}

// Once the root module holds the store as its driver, this reference goes.
int LEngineInterface::CreateRootModule() {
  const int result = LRootModule::CreateRootModule(&LEngineInterface::ParamValueCallback, this, m_store);
  if (result == 0) {
    m_ownsRoot = true;
    m_store.Reset();
  }
  return result;
}
