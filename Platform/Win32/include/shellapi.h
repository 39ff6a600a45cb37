// The shell's "perform a verb on a file or address". Web addresses open in
// the desktop's browser only when TAVRA_SHELL_OPEN_URLS=1; otherwise the
// request is recorded in the debugger output and reported as done, so tests
// never start a browser. "open" (or no verb) on a program starts it in the
// machine as CreateProcessW does; on another file it runs the command of
// its extension's association in the registry (HKEY_CLASSES_ROOT\.ext ->
// ProgID -> shell\open\command, "%1" the file). A bare program name is
// searched in the calling program's folder, then the system folder, then
// the Windows folder.
#pragma once

#include <winnt.h>

#include <win32/show_states.h>

// ShellExecute's error results; any value above 32 means success.
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_SHARE 26
#define SE_ERR_ASSOCINCOMPLETE 27
#define SE_ERR_DDETIMEOUT 28
#define SE_ERR_DDEFAIL 29
#define SE_ERR_DDEBUSY 30
#define SE_ERR_NOASSOC 31
#define SE_ERR_DLLNOTFOUND 32

#define SEE_MASK_DEFAULT 0x00000000
#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_NOASYNC 0x00000100
#define SEE_MASK_FLAG_NO_UI 0x00000400

typedef struct _SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  void *lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  union {
    HANDLE hIcon;
    HANDLE hMonitor;
  };
  HANDLE hProcess;
} SHELLEXECUTEINFOW, *LPSHELLEXECUTEINFOW;

static_assert(sizeof(SHELLEXECUTEINFOW) == 112 && offsetof(SHELLEXECUTEINFOW, hProcess) == 104);

extern "C" {
// FALSE with the last error (ERROR_FILE_NOT_FOUND, ERROR_NO_ASSOCIATION,
// ...) and hInstApp the ShellExecuteW code; with SEE_MASK_NOCLOSEPROCESS
// hProcess is the started program's process (null for a web address).
WINBASEAPI BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW *info);
WINBASEAPI HINSTANCE WINAPI ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters,
                                          LPCWSTR directory, INT showCmd);
}
