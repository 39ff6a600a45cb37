// The service's launch code in a program of its own, for the tests that
// drive it in a machine. The frame (with a recording device work that
// records nothing) gives it the service's event log.
//   PlugwatchLaunchProbe wow64    exits 1 when IsRunningUnderWow64 is true,
//                                 else 0.
//   PlugwatchLaunchProbe session  exits 1 when GetActiveConsoleSession is
//                                 true, else 0.
//   PlugwatchLaunchProbe console <path>|<command line>
//                                 LaunchAppInActiveConsoleSessionElevated of
//                                 the path and command line; exits 0.
// Any other command line exits 2.
#include <windows.h>

#include <memory>
#include <string>

#include "ConsoleLaunch.h"
#include "Plugwatch.h"
#include "ProgramLaunch.h"
#include "RecordingDeviceWork.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
  Plugwatch::Plugwatch service(std::make_unique<Plugwatch::RecordingDeviceWork>([](const std::u16string &) {}));
  const std::u16string line = commandLine;
  if (line == u"wow64") return Plugwatch::IsRunningUnderWow64(service) ? 1 : 0;
  DWORD session = 0;
  if (line == u"session") return Plugwatch::GetActiveConsoleSession(service, session) ? 1 : 0;
  const std::u16string console = u"console ";
  const size_t bar = line.find(u'|');
  if (line.compare(0, console.size(), console) != 0 || bar == std::u16string::npos) return 2;
  const std::u16string path = line.substr(console.size(), bar - console.size());
  Plugwatch::LaunchAppInActiveConsoleSessionElevated(service, path.c_str(), line.substr(bar + 1).c_str());
  return 0;
}
