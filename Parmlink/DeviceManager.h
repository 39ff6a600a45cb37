// The one device manager of a loaded client library: the devices recorded in
// the registry, in the order attached-first, most recent first. The manager
// mutex guards the list and is held only while the list is read or changed,
// never across a device's call (which may wait for a broker or a reader).
#pragma once

#include <windows.h>

#include "Device.h"
#include "ObjectBase/Mutex.h"
#include "ObjectBase/RefCountedObject.h"
#include "ParmlinkApi.h"
#include "SystemServices/RegistryKey.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/Variant.h"

class LDeviceManager : public virtual VN::LRefCountedObject {
 public:
  class DeviceArray : public VN::RCPtrArray<LDevice, 1, 0> {
   public:
    // Stable: devices with equal keys keep their order.
    virtual void Sort();
  };

  ~LDeviceManager() override;

  VN::RCPtr<LDevice> FindDevice(const ZADI_DeviceID &id);
  int FindDevices(VN::Variant *out);
  int ConnectDevice(const ZADI_DeviceID &id, ZADI_ParamCallback callback, void *context);
  int DisconnectDevice(const ZADI_DeviceID &id);
  int IsDeviceConnected(const ZADI_DeviceID &id);
  int RequestParamValues(const ZADI_DeviceID &id, int firstParamId, int count);
  int GetParamValue(const ZADI_DeviceID &id, int paramId, VN::Variant *out);
  int SetParamValue(const ZADI_DeviceID &id, int paramId, const VN::Variant *value);
  int ReleaseAll();

 private:
  // The device when it is listed and connected (or connecting), else null.
  VN::RCPtr<LDevice> FindInUse(const ZADI_DeviceID &id);
  void ListInstances();

  DeviceArray m_devices;
  VN::Mutex m_mutex;
  VN::RCPtr<VN::LRegistryKey> m_driverKey;
};

// The device-type id bytes of a device model.
void MakeDeviceTypeKeyBytes(DWORD vendorId, DWORD productId, BYTE out[16]);

