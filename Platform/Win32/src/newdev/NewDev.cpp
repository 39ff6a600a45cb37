// The device-installation library's calls (newdev.dll in the system module
// table): binding a list member to its selected driver's service, and every
// present node with a hardware id to the service an INF's model for it
// names. The daemon restarts the device with that driver; a reboot is never
// needed.
#include <windows.h>

#include <newdev.h>

#include <string>

#include "DeviceInfoSet.h"

using namespace machine;

namespace {

// The member's instance id and its selected driver's service, read under
// the lists' lock; the bind itself goes to the daemon after it.
DWORD SelectedBinding(HDEVINFO handle, PSP_DEVINFO_DATA device, std::u16string &instanceId, std::u16string &service) {
  std::lock_guard guard(win32::DeviceInfoLock());
  win32::DeviceInfoSet *set = win32::DeviceInfoSetOf(handle);
  if (!set) return ERROR_INVALID_HANDLE;
  SP_DEVINFO_DATA selected{sizeof selected, {}, static_cast<DWORD>(set->selected), 0};
  win32::DeviceMember *member = nullptr;
  if (DWORD error = win32::MemberOf(*set, device ? device : &selected, member))
    return device ? error : ERROR_NO_DEVICE_SELECTED;
  if (!member->selectedDriver) return ERROR_NO_DRIVER_SELECTED;
  win32::DeviceNodeInfo node;
  if (DWORD error = win32::NodeOf(*member, node)) return error;
  instanceId = node.instanceId;
  service = member->selectedDriver->service;
  return 0;
}

DWORD BindSelected(HDEVINFO handle, PSP_DEVINFO_DATA device) {
  std::u16string instanceId, service;
  if (DWORD error = SelectedBinding(handle, device, instanceId, service)) return error;
  return win32::BindDeviceDriver(DeviceBindTarget::InstanceId, instanceId, service);
}

}  // namespace

extern "C" {

BOOL WINAPI DiInstallDevice(HWND, HDEVINFO list, PSP_DEVINFO_DATA device, PSP_DRVINFO_DATA_V2_W driverInfo,
                            DWORD flags, PBOOL needReboot) {
  if (needReboot) *needReboot = FALSE;
  if (flags != 0) return win32::Succeeded(ERROR_CALL_NOT_IMPLEMENTED);
  if (!device) return win32::Succeeded(ERROR_INVALID_PARAMETER);
  if (driverInfo && driverInfo->cbSize != sizeof(SP_DRVINFO_DATA_V2_W) &&
      driverInfo->cbSize != SP_DRVINFO_DATA_V1_W_SIZE)
    return win32::Succeeded(ERROR_INVALID_USER_BUFFER);
  return win32::Succeeded(BindSelected(list, device));
}

// Not declared by any header (programs look it up by name): binds the
// list's selected member (SetupDiSetSelectedDevice) to its selected driver.
WINBASEAPI BOOL WINAPI InstallSelectedDriver(HWND, HDEVINFO list, LPCWSTR, BOOL, PDWORD reboot) {
  if (reboot) *reboot = 0;
  return win32::Succeeded(BindSelected(list, nullptr));
}

BOOL WINAPI UpdateDriverForPlugAndPlayDevicesW(HWND, LPCWSTR hardwareId, LPCWSTR fullInfPath, DWORD installFlags,
                                               PBOOL rebootRequired) {
  if (rebootRequired) *rebootRequired = FALSE;
  if (!hardwareId || !fullInfPath || !*hardwareId) return win32::Succeeded(ERROR_INVALID_PARAMETER);
  if (installFlags & ~(INSTALLFLAG_FORCE | INSTALLFLAG_NONINTERACTIVE))
    return win32::Succeeded(ERROR_CALL_NOT_IMPLEMENTED);
  win32::InfFile inf;
  if (DWORD error = win32::ReadInfFile(fullInfPath, inf)) return win32::Succeeded(error);
  auto driver = win32::BestInfMatch(inf, {hardwareId}, {});
  if (!driver) return win32::Succeeded(ERROR_NO_COMPAT_DRIVERS);
  return win32::Succeeded(win32::BindDeviceDriver(DeviceBindTarget::HardwareId, hardwareId, driver->service));
}

}  // extern "C"
