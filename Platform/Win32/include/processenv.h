// The process's environment variables (UTF-16 names and values) and its
// current directory.
#pragma once

#include <winnt.h>

extern "C" {
WINBASEAPI DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
WINBASEAPI BOOL WINAPI SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
WINBASEAPI LPWCH WINAPI GetEnvironmentStringsW();
WINBASEAPI BOOL WINAPI FreeEnvironmentStringsW(LPWCH block);
WINBASEAPI DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size);
WINBASEAPI DWORD WINAPI GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
WINBASEAPI BOOL WINAPI SetCurrentDirectoryW(LPCWSTR pathName);
}
