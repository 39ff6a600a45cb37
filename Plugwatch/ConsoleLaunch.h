// Entry point: LaunchAppInActiveConsoleSessionElevated(service, path,
// command line) starts a program of the package in the session at the
// physical console with the token of that session's logon process
// (winlogon.exe, the system's account), on the desktop "winsta0\default",
// after the file passed the code-signature check (VerifyFileSignature). It
// never waits for the program. Every failure ends in an information event
// of the service and starts nothing:
//   - no user at the console: "LaunchAppInActiveConsoleSessionElevated():
//     no active session (0x%08X)" with the session id;
//   - an untrusted file: "LaunchAppInActiveConsoleSessionElevated():
//     signature verification failed for file <path>";
//   - a failing step: "WTSEnumerateProcesses() failed", "OpenProcess()
//     failed", "OpenProcessToken() failed", "DuplicateTokenEx() failed" or
//     "CreateProcessAsUser failed", each with the error (LogLastError).
// No logon process in the console session: nothing starts, nothing is
// logged. Called on the thread that handles the device event or session
// change.
#pragma once

#include <windows.h>

namespace Plugwatch {

class Plugwatch;

// The console session's id in `session`; false when none is attached
// (0xFFFFFFFF) and, on Windows Vista or later, for session 0, which holds no
// user desktop there.
bool GetActiveConsoleSession(const Plugwatch &service, DWORD &session);

void LaunchAppInActiveConsoleSessionElevated(Plugwatch &service, const WCHAR *path, const WCHAR *commandLine);

}  // namespace Plugwatch
