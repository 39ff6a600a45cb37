// File version information: a module's version resource (RT_VERSION 1) and
// the values of its blocks. A block is a node of WORD total length, WORD
// value length (WCHARs for text, bytes for binary), WORD type (1 text, 0
// binary), its zero-terminated key, padding to 32 bits, its value, padding,
// then its children.
#pragma once

#include <windows.h>

typedef struct tagVS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

#define VS_FFI_SIGNATURE 0xFEEF04BDL

extern "C" {
// The size of a file's version resource, and a copy of it (cut to `length`).
// The file must be a module of the calling process: the program itself or
// a loaded DLL (no file is mapped as data here). 0 or FALSE with
// ERROR_MOD_NOT_FOUND for another file and ERROR_RESOURCE_TYPE_NOT_FOUND
// (or the resource look-up's error) for a module without one. `handle` is
// set to 0 and ignored.
WINBASEAPI DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
WINBASEAPI BOOL WINAPI GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data);
// The value of a block named by its path of keys from the root ("\" for the
// root's own value, "\VarFileInfo\Translation" or
// "\StringFileInfo\040904B0\CompanyName"; keys compare without case): a
// pointer into the block and its length (characters with the terminator
// for text, bytes otherwise). FALSE when no block has that path or the
// block is malformed.
WINBASEAPI BOOL WINAPI VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID *buffer, PUINT length);
}
