// Plugwatch.exe, the device monitor service.
#include <windows.h>

#include "Plugwatch.h"
#include "ProgramEntry.h"

namespace {

// The device steps (attach and detach, rebinding, session changes) are not
// built yet: the service runs its frame and the settings restore only.
class DeviceWorkNotBuilt : public Plugwatch::DeviceWork {
 public:
  void StartUp(SERVICE_STATUS_HANDLE) override {}
  void OnDeviceEvent(DWORD, LPVOID) override {}
  void OnSessionChange(DWORD) override {}
  void UnregisterNotifications() override {}
  void MarkAllInstancesDetached() override {}
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
  return Plugwatch::PlugwatchMain(commandLine, [] {
    return std::make_unique<Plugwatch::Plugwatch>(std::make_unique<DeviceWorkNotBuilt>());
  });
}
