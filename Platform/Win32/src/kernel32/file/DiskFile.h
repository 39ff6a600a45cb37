// Handles of files on the machine's drive: CreateFileW's branch for a path
// under "C:\". They live in this process only (a host descriptor each), as
// their values show: from kFirstDiskFileHandle up in steps of 4, far above
// any value the daemon hands out (the lowest free multiple of 4), so they
// cannot be confused with its handles. They are not inherited, duplicated
// or waited on; synchronous I/O only.
#pragma once

#include <winnt.h>
#include <minwinbase.h>

namespace win32 {

inline constexpr uintptr_t kFirstDiskFileHandle = 0x40000000;

bool IsDiskFileHandle(HANDLE handle);
// CREATE_NEW, CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS, TRUNCATE_EXISTING
// with Windows' results: ERROR_ALREADY_EXISTS as the last error of a
// successful CREATE_ALWAYS or OPEN_ALWAYS that found the file, ERROR_FILE_EXISTS
// for CREATE_NEW, ERROR_ACCESS_DENIED for a folder, ERROR_PATH_NOT_FOUND
// when the folder is missing. Sharing modes are not enforced.
HANDLE OpenDiskFile(LPCWSTR name, DWORD access, DWORD disposition);
BOOL ReadDiskFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD done, LPOVERLAPPED overlapped);
BOOL WriteDiskFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD done, LPOVERLAPPED overlapped);
// False when the handle is no disk file's.
bool CloseDiskFile(HANDLE file);

}  // namespace win32
