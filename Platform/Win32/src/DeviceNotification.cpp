// Device notifications for services: RegisterDeviceNotificationW with the
// service's status handle and a device-interface filter registers the class
// with the daemon, which then queues a SERVICE_CONTROL_DEVICEEVENT to this
// process's service for each interface of the class that arrives or goes.
// Window recipients and the all-classes flag are not built: they answer
// ERROR_CALL_NOT_IMPLEMENTED.
#include <windows.h>

#include <dbt.h>

#include <machine/NotificationMessages.h>

#include "ServiceCall.h"

using namespace machine;
using win32::MachineRequest;
using win32::Succeeded;

extern "C" {

HDEVNOTIFY WINAPI RegisterDeviceNotificationW(HANDLE recipient, LPVOID filter, DWORD flags) {
  auto fail = [](DWORD error) -> HDEVNOTIFY {
    SetLastError(error);
    return nullptr;
  };
  if (flags == DEVICE_NOTIFY_WINDOW_HANDLE || (flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES))
    return fail(ERROR_CALL_NOT_IMPLEMENTED);
  if (flags != DEVICE_NOTIFY_SERVICE_HANDLE) return fail(ERROR_INVALID_PARAMETER);
  if (!win32::IsServiceStatusHandle(recipient)) return fail(ERROR_INVALID_HANDLE);
  const auto *record = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W *>(filter);
  if (!record) return fail(ERROR_INVALID_PARAMETER);
  if (record->dbcc_size != sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) ||
      record->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
    return fail(ERROR_INVALID_DATA);
  MachineRequest request;
  std::memcpy(request.Start<RegisterDeviceNotificationRequest>(Op::RegisterDeviceNotification).category,
              &record->dbcc_classguid, sizeof(GUID));
  if (!Succeeded(request.Send())) return nullptr;
  const auto *answer = request.Answer<DeviceNotificationReply>();
  if (!answer) return fail(ERROR_INVALID_DATA);
  return reinterpret_cast<HDEVNOTIFY>(static_cast<uintptr_t>(answer->handle));
}

BOOL WINAPI UnregisterDeviceNotification(HDEVNOTIFY handle) {
  MachineRequest request;
  request.Start<HandleRequest>(Op::UnregisterDeviceNotification).handle = reinterpret_cast<uintptr_t>(handle);
  return Succeeded(request.Send());
}

}  // extern "C"
