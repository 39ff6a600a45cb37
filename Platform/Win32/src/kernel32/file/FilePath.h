// Windows file paths of this process: every call that opens, creates, lists
// or loads a file by its Windows name resolves it here, against the drive_c
// of the process's machine (rules in <machine/DrivePath.h>).
#pragma once

#include <winnt.h>

#include <cstdint>
#include <string>
#include <string_view>

#include <machine/DrivePath.h>

namespace win32 {

// The process's current directory, "C:\..." (CurrentDirectory.cpp).
std::u16string CurrentDirectory();
// The canonical name of an existing folder; 0, or the Win32 error
// (ERROR_DIRECTORY for a file).
uint32_t ResolveDirectory(std::u16string_view windowsPath, std::u16string &canonical);

// error is ERROR_NOT_READY when the process is not part of a machine.
machine::DrivePath ResolveFilePath(std::u16string_view windowsPath);
machine::DrivePath ResolveFilePath(const char *windowsPath);

}  // namespace win32
