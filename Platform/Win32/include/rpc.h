// RPC's UUID calls: new UUIDs and their text form. The machine makes version
// 4 UUIDs from the host's random source, as Windows does since XP.
#pragma once

#include <windows.h>

typedef long RPC_STATUS;
typedef GUID UUID;
typedef WCHAR *RPC_WSTR;

#define RPC_S_OK 0L
#define RPC_S_OUT_OF_MEMORY 14L
#define RPC_S_INVALID_ARG 87L
#define RPC_S_UUID_NO_ADDRESS 1739L

extern "C" {
// A new random UUID. Consults the fault plan ("UuidCreate"): a planned
// error is returned and the UUID left as it was.
WINBASEAPI RPC_STATUS WINAPI UuidCreate(UUID *uuid);
// The UUID as "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (lower case, no braces)
// in a string that RpcStringFreeW frees.
WINBASEAPI RPC_STATUS WINAPI UuidToStringW(const UUID *uuid, RPC_WSTR *text);
// Frees a string of UuidToStringW and sets *text to null.
WINBASEAPI RPC_STATUS WINAPI RpcStringFreeW(RPC_WSTR *text);
}
