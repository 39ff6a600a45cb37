// Handles of kernel objects.
#pragma once

#include <winnt.h>

// These are bits for DuplicateHandle's options; with DUPLICATE_SAME_ACCESS, desiredAccess is
// ignored and the copy gets the source's access.
#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002

extern "C" {
WINBASEAPI BOOL WINAPI CloseHandle(HANDLE object);
WINBASEAPI BOOL WINAPI DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                                       DWORD desiredAccess, BOOL inheritHandle, DWORD options);
}
