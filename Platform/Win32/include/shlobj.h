// Shell folders by their CSIDL numbers. The machine has one user profile
// layout; the folders known here: the fonts folder (C:\Windows\Fonts).
#pragma once

#include <windows.h>

#define CSIDL_FONTS 0x0014
#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

extern "C" {
// The folder's path (at most MAX_PATH characters with the terminator) into
// path. E_INVALIDARG for a folder not known here or a null path.
WINBASEAPI HRESULT WINAPI SHGetFolderPathW(HWND hwnd, int csidl, HANDLE token, DWORD flags, LPWSTR path);
}
