// System time and tick counts, read from the machine's clock page; the
// Windows version.
#pragma once

#include <winnt.h>

#define VER_PLATFORM_WIN32_NT 2
#define VER_NT_WORKSTATION 0x0000001
#define VER_SUITE_SINGLEUSERTS 0x00000100

typedef struct _OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *POSVERSIONINFOW, *LPOSVERSIONINFOW;

typedef struct _OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
} OSVERSIONINFOEXW, *POSVERSIONINFOEXW, *LPOSVERSIONINFOEXW;

extern "C" {
// "C:\Windows\system32" and "C:\Windows": the length, or the size needed
// with the terminator when the buffer is short.
WINBASEAPI UINT WINAPI GetSystemDirectoryW(LPWSTR buffer, UINT size);
WINBASEAPI UINT WINAPI GetWindowsDirectoryW(LPWSTR buffer, UINT size);
WINBASEAPI DWORD WINAPI GetTickCount();
WINBASEAPI ULONGLONG WINAPI GetTickCount64();
WINBASEAPI void WINAPI GetSystemTime(LPSYSTEMTIME systemTime);
WINBASEAPI void WINAPI GetLocalTime(LPSYSTEMTIME localTime);
WINBASEAPI void WINAPI GetSystemTimeAsFileTime(LPFILETIME systemTimeAsFileTime);
// The Windows version the machine plays (machine.json's "os", read once):
// a workstation without service pack. dwOSVersionInfoSize must be the size
// of OSVERSIONINFOW or OSVERSIONINFOEXW, else ERROR_INSUFFICIENT_BUFFER.
WINBASEAPI BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW versionInformation);
}
