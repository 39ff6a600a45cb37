/*
 * Builds the device side that every client shares: the instance store, the engine interface over
 * it with the notification receiver, and the root module. Each parameter call looks up the root
 * module afresh under m_lock and forwards to it. With no root module, set and request give E_FAIL
 * and get gives an empty value.
 */
#include "ConnectedDevice.h"

#include "DeviceSpecific/CommonMiddleware/RootModule.h"

VN::RCPtr<LConnectedDevice> LConnectedDevice::Create(const VN::StringW &deviceIdText,
                                                     IDeviceNotificationReceiver *receiver,
                                                     const VN::RCPtr<IControlFilterOpener> &opener) {
  VN::RCPtr<LConnectedDevice> device(new LConnectedDevice);
  // Throws when the store cannot open the instance key; Create then returns no device.
  auto store = LDeviceInstancePersistantStore::Create(deviceIdText, opener);
  device->m_engine = VN::RCPtr<LEngineInterface>(new LEngineInterface(store, receiver));
  device->m_engine->CreateRootModule();
  return device;
}

LConnectedDevice::~LConnectedDevice() { m_engine.Reset(); }

int LConnectedDevice::SetParamValue(int id, const VN::Variant &value) {
  VN::CriticalSectionLock guard(m_lock);
  VN::RCPtr<LRootModule> root = LRootModule::GetRootModule();
  return root ? root->SetParamValue(id, value) : E_FAIL;
}

int LConnectedDevice::GetParamValue(int id, VN::Variant &out) {
  VN::CriticalSectionLock guard(m_lock);
  VN::RCPtr<LRootModule> root = LRootModule::GetRootModule();
  out = root ? root->GetParamValue(id) : VN::Variant();
  return 0;
}

int LConnectedDevice::RequestParamValues(int firstId, int count) {
  VN::CriticalSectionLock guard(m_lock);
  VN::RCPtr<LRootModule> root = LRootModule::GetRootModule();
  return root ? root->RequestParamValues(firstId, count) : E_FAIL;
}
