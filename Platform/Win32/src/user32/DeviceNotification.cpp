// Device notifications: RegisterDeviceNotificationW with a device-interface
// filter registers the class (or, with DEVICE_NOTIFY_ALL_INTERFACE_CLASSES,
// every class) with the daemon. For a service's status handle the daemon
// then queues a SERVICE_CONTROL_DEVICEEVENT to this process's service for
// each interface of the class that arrives or goes; for a window of this
// process it sends the window WM_DEVICECHANGE with the event and the
// interface's record, through the window layer's inbox.
#include <windows.h>

#include <dbt.h>

#include <atomic>

#include <machine/NotificationMessages.h>
#include <platform/DeviceNotificationWindows.h>

#include "ServiceCall.h"

using namespace machine;
using win32::MachineRequest;
using win32::Succeeded;

namespace {

std::atomic<platform::DeviceNotificationWindowCheck> g_windowCheck{nullptr};

bool IsRecipientWindow(HANDLE recipient) {
  platform::DeviceNotificationWindowCheck check = g_windowCheck.load(std::memory_order_acquire);
  return check && recipient && check(static_cast<HWND>(recipient));
}

}  // namespace

namespace platform {

void SetDeviceNotificationWindowCheck(DeviceNotificationWindowCheck check) {
  g_windowCheck.store(check, std::memory_order_release);
}

}  // namespace platform

extern "C" {

HDEVNOTIFY WINAPI RegisterDeviceNotificationW(HANDLE recipient, LPVOID filter, DWORD flags) {
  auto fail = [](DWORD error) -> HDEVNOTIFY {
    SetLastError(error);
    return nullptr;
  };
  const DWORD kind = flags & ~DWORD{DEVICE_NOTIFY_ALL_INTERFACE_CLASSES};
  if (kind != DEVICE_NOTIFY_WINDOW_HANDLE && kind != DEVICE_NOTIFY_SERVICE_HANDLE)
    return fail(ERROR_INVALID_PARAMETER);
  if (kind == DEVICE_NOTIFY_SERVICE_HANDLE && !win32::IsServiceStatusHandle(recipient))
    return fail(ERROR_INVALID_HANDLE);
  if (kind == DEVICE_NOTIFY_WINDOW_HANDLE && !IsRecipientWindow(recipient))
    return fail(ERROR_INVALID_WINDOW_HANDLE);
  const auto *record = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W *>(filter);
  if (!record) return fail(ERROR_INVALID_PARAMETER);
  if (record->dbcc_size != sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) ||
      record->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE)
    return fail(ERROR_INVALID_DATA);
  MachineRequest request;
  auto &body = request.Start<RegisterDeviceNotificationRequest>(Op::RegisterDeviceNotification);
  std::memcpy(body.category, &record->dbcc_classguid, sizeof(GUID));
  if (kind == DEVICE_NOTIFY_WINDOW_HANDLE) body.hwnd = reinterpret_cast<uintptr_t>(recipient);
  if (flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) body.flags = kNotifyAllClasses;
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
