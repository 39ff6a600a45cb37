// The service's launch code in a program of its own, for the tests that
// drive it in a machine. The frame (with a recording device work that
// records nothing) gives it the service's event log.
//   PlugwatchLaunchProbe wow64   exits 1 when IsRunningUnderWow64 is true,
//                                else 0.
// Any other command line exits 2.
#include <windows.h>

#include <memory>
#include <string>

#include "Plugwatch.h"
#include "ProgramLaunch.h"
#include "RecordingDeviceWork.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
  Plugwatch::Plugwatch service(std::make_unique<Plugwatch::RecordingDeviceWork>([](const std::u16string &) {}));
  if (std::u16string(commandLine) == u"wow64") return Plugwatch::IsRunningUnderWow64(service) ? 1 : 0;
  return 2;
}
