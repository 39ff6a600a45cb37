// Plugwatch.exe, the device monitor service.
#include <windows.h>

#include "DeviceMonitor.h"
#include "Plugwatch.h"
#include "ProgramEntry.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
  // Passes the command line and a factory that builds the service around its DeviceMonitor.
  return Plugwatch::PlugwatchMain(commandLine, [] {
    return std::make_unique<Plugwatch::Plugwatch>(std::make_unique<Plugwatch::DeviceMonitor>());
  });
}
