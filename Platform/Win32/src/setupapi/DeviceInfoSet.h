// The setup API's device-information lists (HDEVINFO): an interface list's
// paths, or an empty list that nodes are opened into, and per member what
// the install sequence keeps (install parameters, the driver list built
// from one INF, the selected driver). SP_DEVINFO_DATA.DevInst is the
// member's position from 1. One lock guards every list.
#pragma once

#include <setupapi.h>
#include <winerror.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <platform/InfMatch.h>

#include "DeviceTree.h"
#include "ServiceCall.h"

namespace win32 {

// Zeroed parameters with their size.
inline SP_DEVINSTALL_PARAMS_W EmptyInstallParams() {
  SP_DEVINSTALL_PARAMS_W params{};
  params.cbSize = sizeof params;
  return params;
}

struct DeviceMember {
  std::u16string interfacePath;  // the interface it was found through, if any
  std::u16string instanceId;     // once known
  SP_DEVINSTALL_PARAMS_W params = EmptyInstallParams();
  std::optional<InfDriver> compatibleDriver;  // the driver list: at most the best match
  std::optional<InfDriver> selectedDriver;
};

struct DeviceInfoSet {
  GUID category{};
  bool interfaceList = false;
  std::vector<DeviceMember> members;  // an interface list's: one per path, in order
  SP_DEVINSTALL_PARAMS_W params = EmptyInstallParams();
  size_t selected = 0;  // SetupDiSetSelectedDevice's member (from 1), 0 none
};

std::mutex &DeviceInfoLock();
// The live list a handle names (lock held), or null.
DeviceInfoSet *DeviceInfoSetOf(HDEVINFO handle);
HDEVINFO AddDeviceInfoSet(DeviceInfoSet set);

// Runs `use` on the list while it stays alive; ERROR_INVALID_HANDLE for
// anything that is not a live list. `use` answers 0 or the error.
template <typename Use>
BOOL WithDeviceInfoSet(HDEVINFO handle, Use use) {
  std::lock_guard guard(DeviceInfoLock());
  DeviceInfoSet *set = DeviceInfoSetOf(handle);
  if (!set) return Succeeded(ERROR_INVALID_HANDLE);
  return Succeeded(use(*set));
}

// The member a caller's SP_DEVINFO_DATA names: ERROR_INVALID_USER_BUFFER for
// a wrong cbSize, ERROR_INVALID_PARAMETER for no data or no such member.
DWORD MemberOf(DeviceInfoSet &set, PSP_DEVINFO_DATA device, DeviceMember *&member);
void FillDeviceData(size_t position, PSP_DEVINFO_DATA device);

// The member's node as the daemon knows it now (by its instance id once
// known, else by its interface path); ERROR_NO_SUCH_DEVINST when it is no
// longer present. Lock held, as for every call here.
DWORD NodeOf(DeviceMember &member, DeviceNodeInfo &node);

// An INF file read and parsed; the open's or the read's error.
DWORD ReadInfFile(const std::u16string &path, InfFile &inf);

}  // namespace win32
