// The window layer's part in RegisterDeviceNotificationW (libWin32.so):
// a recipient window must be one of this process's, and the process's
// window inbox, through which the machine sends WM_DEVICECHANGE, must be
// mapped. Set as the library loads.
#include <platform/DeviceNotificationWindows.h>
#include <platform/MachineCall.h>

#include "Inbox.h"
#include "User.h"

namespace ui {
namespace {

bool IsRecipientWindow(HWND hwnd) {
  {
    User &user = Users();
    std::lock_guard<std::mutex> held(user.lock);
    if (!user.Find(hwnd)) return false;
  }
  return platform::MachineLinked() && EnsureInbox();
}

[[maybe_unused]] const bool g_registered = (platform::SetDeviceNotificationWindowCheck(&IsRecipientWindow), true);

}  // namespace
}  // namespace ui
