// One replacement of the audio class driver: the device's ids to look for,
// the INF to bind it to, and the device-installation library, loaded from
// the system folder at its first use and freed with the object.
#pragma once

#include <windows.h>

#include <setupapi.h>

#include <string>

#include "ObjectBase/RefCountedObject.h"

namespace Rebinder {

class LRebinder : public VN::LRefCountedObject {
 public:
  LRebinder(uint32_t vendorId, uint32_t productId, std::u16string infPath);
  ~LRebinder() override;

  const GUID &InterfaceClass() const;
  uint32_t VendorId() const { return vendorId_; }
  uint32_t ProductId() const { return productId_; }

  // The install sequence for the device (a member of `set`) in a new list
  // of its own: its instance id, the INF as the only driver source, the
  // class installer's best compatible driver, then InstallDriverOnDevice.
  // Each failing step logs its error and the system's: -1. 0 once bound.
  int ExecuteDriverReplacement(HDEVINFO set, SP_DEVINFO_DATA &device);
  // The device-installation library's call for this Windows: DiInstallDevice
  // on Vista or later, else InstallSelectedDriver; 0 or -1. A reboot request
  // is ignored.
  int InstallDriverOnDevice(HDEVINFO list, SP_DEVINFO_DATA &device, SP_DRVINFO_DATA_V2_W &driver);

 private:
  bool LoadNewDev();

  uint32_t vendorId_;
  uint32_t productId_;
  std::u16string infPath_;
  HMODULE newdev_ = nullptr;
  FARPROC diInstallDevice_ = nullptr;
  FARPROC installSelectedDriver_ = nullptr;
};

}  // namespace Rebinder
