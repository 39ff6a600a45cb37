// The shell's "perform a verb on a file or address". Web addresses open in
// the desktop's browser only when TAVRA_SHELL_OPEN_URLS=1; otherwise the
// request is recorded in the debugger output and reported as done, so tests
// never start a browser. Other targets have no association here.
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

extern "C" {
WINBASEAPI HINSTANCE WINAPI ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters,
                                          LPCWSTR directory, INT showCmd);
}
