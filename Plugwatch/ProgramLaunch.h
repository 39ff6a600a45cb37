// How the service starts the programs of the package: only after the
// program file passed the code-signature check, never waiting for the
// program nor reading its exit code. A failure ends in an information event
// of the service; none is retried.
#pragma once

#include <windows.h>

namespace Plugwatch {

class Plugwatch;

// 0 when the file's signature is trusted (one WinVerifyTrust call, the
// generic verify action on the file by its path, no UI, no revocation
// checks), else E_FAIL.
HRESULT VerifyFileSignature(const WCHAR *path);

// Starts the program in the service's own session and account
// (CreateProcessW with the path as the application name, a copy of the
// command line, nothing inherited, the service's environment and folder).
// An untrusted file logs "LaunchApp(): signature verification failed for
// file <path>" and starts nothing; a failing start logs "CreateProcess
// failed" with the error.
void LaunchApp(Plugwatch &service, const WCHAR *path, const WCHAR *commandLine);

// Whether this (32-bit) program runs under WOW64, which decides the
// registry view of the 64-bit programs' paths: IsWow64Process looked up by
// name in kernel32 (an older Windows lacks it: false); a failing call logs
// "IsWow64Process() failed" with the error and gives false.
bool IsRunningUnderWow64(Plugwatch &service);

}  // namespace Plugwatch
