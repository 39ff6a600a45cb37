// Platform-private: the window layer's part in device notifications to
// windows. libUi.so sets the check when it loads; without it (no window
// layer in the process) no window can be a recipient.
#pragma once

#include <windef.h>

#include <win32/export.h>

namespace platform {

// Whether hwnd is a window of this process that the machine can send
// WM_DEVICECHANGE to (the check makes the process's window inbox ready).
using DeviceNotificationWindowCheck = bool (*)(HWND hwnd);
WINBASEAPI void SetDeviceNotificationWindowCheck(DeviceNotificationWindowCheck check);

}  // namespace platform
