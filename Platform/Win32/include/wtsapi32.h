// The terminal server's process list: every running process of the machine
// with its session, id, image name and user SID. The local server is
// WTS_CURRENT_SERVER_HANDLE or a handle from WTSOpenServerW("localhost");
// a handle for any other name fails its enumeration with
// RPC_S_SERVER_UNAVAILABLE, as a server that cannot be reached does.
#pragma once

#include <securitybaseapi.h>

#define WTS_CURRENT_SERVER_HANDLE ((HANDLE) nullptr)

typedef struct _WTS_PROCESS_INFOW {
  DWORD SessionId;
  DWORD ProcessId;
  LPWSTR pProcessName;
  PSID pUserSid;
} WTS_PROCESS_INFOW, *PWTS_PROCESS_INFOW;
static_assert(sizeof(WTS_PROCESS_INFOW) == 24);

extern "C" {
WINBASEAPI HANDLE WINAPI WTSOpenServerW(LPWSTR serverName);
WINBASEAPI void WINAPI WTSCloseServer(HANDLE server);
// Reserved must be 0 and version 1 (else ERROR_INVALID_PARAMETER); the list
// is one block for WTSFreeMemory.
WINBASEAPI BOOL WINAPI WTSEnumerateProcessesW(HANDLE server, DWORD reserved, DWORD version,
                                              PWTS_PROCESS_INFOW *processInfo, DWORD *count);
WINBASEAPI void WINAPI WTSFreeMemory(PVOID memory);
}
