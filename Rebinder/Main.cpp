// The driver rebinding tool: a 64-bit program without a window, started
// with full rights by the device monitor service (or an administrator).
// Its command line and jobs are in RebinderCommandLine.h and
// RebinderJobs.h; it reports through the event log and its exit code.
#include <windows.h>

#include "RebinderJobs.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
  return Rebinder::RebinderMain(commandLine ? commandLine : u"");
}
