// The access the broker's pipes grant: read and write for the local
// authenticated users, full control for SYSTEM and the administrators, and
// nothing for anyone else (no Everyone, no anonymous logon).
#pragma once

#include <windows.h>

// 0, or E_FAIL with the pipe's DACL unchanged.
HRESULT SetPipeDacl(HANDLE pipe);
