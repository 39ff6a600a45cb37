// Shell folders by their CSIDL numbers. The machine has one user profile
// layout; the folders known here: the fonts folder (C:\Windows\Fonts), the
// common application data folder (C:\ProgramData), the program files
// folder of the caller's bitness, and the calling account's local
// application data (C:\Users\<name>\AppData\Local) and documents
// (C:\Users\<name>\Documents) folders.
#pragma once

#include <windows.h>

#define CSIDL_PERSONAL 0x0005
#define CSIDL_FONTS 0x0014
#define CSIDL_LOCAL_APPDATA 0x001C
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_FLAG_CREATE 0x8000
#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

extern "C" {
// The folder's path (at most MAX_PATH characters with the terminator) into
// path. E_INVALIDARG for a folder not known here or a null path.
WINBASEAPI HRESULT WINAPI SHGetFolderPathW(HWND hwnd, int csidl, HANDLE token, DWORD flags, LPWSTR path);
// Creates the folder and every missing folder above it: ERROR_SUCCESS, or
// ERROR_ALREADY_EXISTS (the folder was there), ERROR_FILE_EXISTS (a file
// has the name), ERROR_BAD_PATHNAME (a relative path) or the creation's
// error. The attributes are not applied.
WINBASEAPI int WINAPI SHCreateDirectoryExW(HWND hwnd, LPCWSTR path, const SECURITY_ATTRIBUTES *attributes);
}
