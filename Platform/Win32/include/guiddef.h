// GUID with comparison; the text form lives in objbase.h (StringFromGUID2).
#pragma once

#include <cstring>

#include <winnt.h>

typedef struct _GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
} GUID, *LPGUID;

typedef GUID IID, CLSID;
typedef const GUID *LPCGUID;
typedef const GUID &REFGUID;
typedef const IID &REFIID;
typedef const CLSID &REFCLSID;

// The fields take 4 + 2 + 2 + 8 bytes, exactly 16, so GUID has no padding and memcmp compares only
// field bytes.
static_assert(sizeof(GUID) == 16 && offsetof(GUID, Data4) == 8);

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
// Equality is bytewise, so two GUIDs are equal only when all 16 bytes match.
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }
#define IsEqualIID IsEqualGUID
#define IsEqualCLSID IsEqualGUID

extern WINBASEAPI const GUID GUID_NULL;
