// The root module: the top of the tree and the only module that stores
// values or reaches the outside (the broker, or the driver). While offline,
// writes and reads stay in its cache.
#pragma once

#include "ParameterModules/IDevice.h"
#include "ParameterModules/ParameterizedModule.h"

class IRootModule : public LParameterizedModule {
 public:
  // Stores its own numbering, then numbers the device with the same first id.
  void SetFirstParamID(LParameterizedModule *parent, int firstId, int third) override;
  // The device's answer for the cached ids (first .. first + 13); null for
  // every other id.
  VN::RCPtr<LParameterizedModule> GetParamModule(int id) override;

  virtual void NotifyParamValue(int id, const VN::Variant &value) = 0;
  // Offline: UpdateParamValue. Online: the owner's SetParamValueLocal (which
  // climbs back to this root's SetParamValueChild), then, when that did not
  // fail, UpdateParamValue, so the cache follows at once. E_FAIL for an id
  // no module owns.
  virtual int SetParamValue(int id, const VN::Variant &value);
  // Offline: GetStoredParamValue. Online: the owner's GetParamValueLocal, or
  // an empty value for an id no module owns.
  virtual VN::Variant GetParamValue(int id);
  // Notifies GetParamValue of each id of the range in turn; returns 0.
  virtual int RequestParamValues(int firstId, int count);
  virtual VN::RCPtr<IDevice> GetDevice() = 0;

  bool IsOffline() const { return m_offline; }
  // Set once, after the connection attempt; never cleared.
  void SetOffline() { m_offline = true; }

 protected:
  explicit IRootModule(bool offline) : LParameterizedModule(0), m_offline(offline) {}

 private:
  bool m_offline;
};
