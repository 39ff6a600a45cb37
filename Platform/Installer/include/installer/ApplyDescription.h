// Applies an installation description to the machine, in its order, as the
// installer does with the rights of the program that runs it: files copied
// (their folders created), registry values set and keys deleted in the view
// each names, the service created, stopped or started (a stop or start
// waits, bounded, until the service reports STOPPED or RUNNING). Already
// done is done: an existing service, a running one, a stopped or missing
// one, a missing key are no failures.
#pragma once

#include <windows.h>

#include <string>

#include <installer/InstallDescription.h>

namespace installer {

// ERROR_SUCCESS, or the Win32 error of the first step that failed (the
// steps after it are not applied) with a line saying which in `failure`.
DWORD ApplyInstallDescription(const InstallDescription &description, std::string &failure);

}  // namespace installer
