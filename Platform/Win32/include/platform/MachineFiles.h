// Platform-private: files of the machine for libUi.so, which cannot reach
// the machine link or the path resolver of libWin32.so.
#pragma once

#include <win32/export.h>
#include <winnt.h>

#include <string>

namespace platform {

// The host path of the current machine's fontconfig configuration, which
// names its fonts folder (C:\Windows\Fonts) as the only font source; null
// outside a machine. The string lives as long as the process.
WINBASEAPI const char *MachineFontConfigFile();

// The host path of an existing file named by a Windows path, resolved as
// every file call resolves it (<machine/DrivePath.h>); empty with the
// Win32 error (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ...) otherwise.
WINBASEAPI std::string HostFileOf(const WCHAR *windowsPath, DWORD *error);

}  // namespace platform
