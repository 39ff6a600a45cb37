// Brokerd: one process per device instance, started with DeviceID="<text>".
#include <windows.h>

#include "Broker.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
  VN::StringW deviceIdText;
  if (!ParseBrokerCommandLine(commandLine, deviceIdText)) return kBrokerExitBadCommandLine;
  return RunBroker(deviceIdText, VN::RCPtr<IControlFilterOpener>(new Win32ControlFilterOpener));
}
