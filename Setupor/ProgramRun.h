// Running what the bootstrapper starts, through the shell with the verb
// "open", waited for without a time limit: an installer it extracted or the
// system's installer, each only after its file passed the signature check
// (WinVerifyTrust), since the bootstrapper runs elevated and hands it that
// right; or the installer database it wrote itself, opened through its
// association.
#pragma once

#include <windows.h>

#include <string>

namespace Setupor {

// The program's exit code; or the start's error, or -1 when the wait failed.
DWORD RunAndWait(const std::u16string &file, const std::u16string &arguments);
// The same after the signature check; a file that does not pass is not
// started, and the check's result is returned (and printed as
// "WinVerifyTrust failed (0x%08X)\n").
DWORD RunTrustedAndWait(const std::u16string &file, const std::u16string &arguments);

// The system's installer by its full path in the system folder, never by a
// search that would find a program of the same name beside the
// bootstrapper first.
std::u16string SystemInstallerPath();

}  // namespace Setupor
