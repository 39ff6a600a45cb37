// The instance keys of one device type (the Instances key below the
// device-type key that the DeviceTypeId's hex digits name) as the attach,
// the detach and control 128 write them: LastPath, the attached flag (the
// default value of the instance's Attached subkey), Initialized,
// LastAttachTime and LastDetachTime. Keys that cannot be opened fail quietly; the steps after
// them still run. Instance keys are never deleted here.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "DevicePath.h"
#include "Utilities/Storage/StringT.h"

namespace Plugwatch {

class DeviceInstances {
 public:
  explicit DeviceInstances(const IdBytes &deviceTypeId);

  // "HardwareName" = "Tavra" in the device-type key.
  void WriteHardwareName();

  // The instance the path arrives as, marked attached now: the one whose
  // LastPath equals it ignoring case (its flags reset first, so a broker
  // watching sees a detach, then the attach); else the first detached one
  // in the registry's order (an instance without a readable attached flag
  // counts as detached), given the path; else a new one. Its InstanceId;
  // nullopt when a new one is needed and all 255 numbers are taken.
  std::optional<IdBytes> Attach(const std::u16string &path);

  // Marks detached the first instance whose LastPath equals the path
  // ignoring case; false when there is none.
  bool Detach(const std::u16string &path);

  // Marks every instance detached.
  void MarkAllDetached();

  // Creates instance 1 when the instances key has no subkey (the key
  // itself is created when missing).
  void CreateFirstInstanceWhenEmpty();

 private:
  VN::StringW InstancePath(const VN::StringW &name) const;
  // The lowest instance number from 1 to 255 whose key name (upper case)
  // is not taken; 0 for none.
  BYTE FreeInstanceNumber(const std::set<std::u16string> &taken) const;
  // The instance key with access entry, attached flag false and
  // Initialized false.
  VN::StringW CreateInstanceKey(BYTE number);
  // Writes Initialized and the attached flag false where they read true;
  // E_FAIL when either was true, else 0.
  HRESULT ResetInstanceFlags(const VN::StringW &name);
  void MarkInstanceDetached(const VN::StringW &name);
  void SetAttached(const VN::StringW &name, bool attached);
  bool ReadsTrue(const VN::StringW &keyPath, const VN::StringW &value) const;

  VN::StringW deviceTypePath_;
  VN::StringW instancesPath_;
};

}  // namespace Plugwatch
