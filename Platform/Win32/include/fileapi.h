// Opening, reading and writing files and pipes by handle.
#pragma once

#include <winnt.h>
#include <minwinbase.h>

#ifndef GENERIC_READ
// The four generic rights take the top four bits of an access mask and are guarded together by
// GENERIC_READ, so a header that defines it first must define all four.
#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L
#define GENERIC_EXECUTE 0x20000000L
#define GENERIC_ALL 0x10000000L
#endif
#ifndef READ_CONTROL
// The standard rights are guarded by READ_CONTROL alone, so whichever header comes first must
// supply all five of them.
#define DELETE 0x00010000L
#define READ_CONTROL 0x00020000L
#define WRITE_DAC 0x00040000L
#define WRITE_OWNER 0x00080000L
#define SYNCHRONIZE 0x00100000L
#endif

#ifndef FILE_READ_DATA
#define FILE_READ_DATA 0x0001
#define FILE_WRITE_DATA 0x0002
#define FILE_APPEND_DATA 0x0004
#endif

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

// Dispositions are plain values, not bits, so exactly one is passed; OPEN_ALWAYS (4), for example,
// opens an existing file or creates a missing one.
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFF

// This goes in flagsAndAttributes beside the attribute bits; the handle's reads and writes then
// take an OVERLAPPED and finish through GetOverlappedResult.
#define FILE_FLAG_OVERLAPPED 0x40000000

// The size is split in two as nFileSizeHigh << 32 | nFileSizeLow, so a 5 GiB file reads High 1,
// Low 0x40000000.
typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW, *PWIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

// The offset 44 is 4 bytes plus three 8-byte FILETIMEs plus four DWORDs. That leaves 548 bytes for
// both names; the 14-unit alternate name takes 28, leaving 520, so the assert holds only when
// MAX_PATH is 260.
static_assert(sizeof(WIN32_FIND_DATAW) == 592 && offsetof(WIN32_FIND_DATAW, cFileName) == 44);

extern "C" {
WINBASEAPI HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                     LPSECURITY_ATTRIBUTES attributes, DWORD creationDisposition,
                                     DWORD flagsAndAttributes, HANDLE templateFile);
WINBASEAPI HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                     LPSECURITY_ATTRIBUTES attributes, DWORD creationDisposition,
                                     DWORD flagsAndAttributes, HANDLE templateFile);
WINBASEAPI BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                                LPOVERLAPPED overlapped);
WINBASEAPI BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                                 LPOVERLAPPED overlapped);
WINBASEAPI BOOL WINAPI FlushFileBuffers(HANDLE file);
// The returned handle is closed with FindClose, and FindNextFileW fills the same record for each
// further match.
WINBASEAPI HANDLE WINAPI FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData);
WINBASEAPI BOOL WINAPI FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData);
WINBASEAPI BOOL WINAPI FindClose(HANDLE findFile);
// INVALID_FILE_ATTRIBUTES, with all bits set, means failure and is never a combination of
// attributes.
WINBASEAPI DWORD WINAPI GetFileAttributesW(LPCWSTR fileName);
WINBASEAPI BOOL WINAPI CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES attributes);
WINBASEAPI BOOL WINAPI DeleteFileW(LPCWSTR fileName);
// The account's temporary folder with a trailing backslash: TMP, then TEMP,
// then USERPROFILE when they hold a Windows path, else the account's own
// (C:\Users\<account>\AppData\Local\Temp\; the system's is
// C:\Windows\Temp\). Its length, or the size it needs with the terminator.
WINBASEAPI DWORD WINAPI GetTempPathW(DWORD bufferLength, LPWSTR buffer);
// An empty folder only: ERROR_DIR_NOT_EMPTY otherwise, ERROR_DIRECTORY for
// a file.
WINBASEAPI BOOL WINAPI RemoveDirectoryW(LPCWSTR pathName);
WINBASEAPI DWORD WINAPI GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD bufferLength);
}
