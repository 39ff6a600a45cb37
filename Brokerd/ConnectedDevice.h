// The device side that every client connection shares: the instance store,
// the engine interface and through it the parameter model. Every call of a
// client thread into the root module runs under the device lock.
#pragma once

#include "ControlFilter.h"
#include "EngineInterface.h"
#include "ObjectBase/Mutex.h"
#include "Utilities/Storage/StringT.h"

class LConnectedDevice : public virtual VN::LRefCountedObject {
 public:
  // Throws when the instance key cannot be opened (the store's exceptions).
  static VN::RCPtr<LConnectedDevice> Create(const VN::StringW &deviceIdText, IDeviceNotificationReceiver *receiver,
                                            const VN::RCPtr<IControlFilterOpener> &opener);
  ~LConnectedDevice() override;

  int SetParamValue(int id, const VN::Variant &value);
  // Always 0.
  int GetParamValue(int id, VN::Variant &out);
  int RequestParamValues(int firstId, int count);

 private:
  LConnectedDevice() = default;

  VN::RCPtr<LEngineInterface> m_engine;
  VN::Mutex m_lock;
};
