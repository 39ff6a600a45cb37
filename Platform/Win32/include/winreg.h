// The registry API: keys, values, enumeration and change notification.
#pragma once

#include <winnt.h>
#include <minwinbase.h>

// Registry calls return their status as an LSTATUS, with 0 for success.
typedef LONG LSTATUS;
typedef DWORD REGSAM;

// Each root is a 32-bit value cast through LONG, so on a 64-bit build 0x80000000 sign-extends to
// 0xFFFFFFFF80000000, and the others follow in the same way; these values are not addresses.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000000))))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000001))))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000002))))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000003))))

// The change kinds are ORed together into RegNotifyChangeKeyValue's filter;
// REG_NOTIFY_THREAD_AGNOSTIC is a flag, not a kind of change.
#define REG_NOTIFY_CHANGE_NAME 0x00000001
#define REG_NOTIFY_CHANGE_ATTRIBUTES 0x00000002
#define REG_NOTIFY_CHANGE_LAST_SET 0x00000004
#define REG_NOTIFY_CHANGE_SECURITY 0x00000008
#define REG_NOTIFY_THREAD_AGNOSTIC 0x10000000

extern "C" {
// subKey is relative to key, which is either an opened key or one of the predefined roots; the W
// form takes UTF-16 names and the A form 8-bit ones.
WINBASEAPI LSTATUS WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);
WINBASEAPI LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
// disposition receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY from winnt.h.
WINBASEAPI LSTATUS WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                                          REGSAM desired, const SECURITY_ATTRIBUTES *security, PHKEY result,
                                          LPDWORD disposition);
WINBASEAPI LSTATUS WINAPI RegCloseKey(HKEY key);
// dataBytes is in bytes and goes both ways, buffer size in and stored size out; a REG_SZ "ab" with
// its terminator takes 3 UTF-16 units, which is 6 bytes.
WINBASEAPI LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                           LPDWORD dataBytes);
WINBASEAPI LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                           LPDWORD dataBytes);
WINBASEAPI LSTATUS WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE *data,
                                         DWORD dataBytes);
WINBASEAPI LSTATUS WINAPI RegDeleteValueW(HKEY key, LPCWSTR valueName);
WINBASEAPI LSTATUS WINAPI RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// desired picks the registry view, KEY_WOW64_64KEY or KEY_WOW64_32KEY.
WINBASEAPI LSTATUS WINAPI RegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM desired, DWORD reserved);
// index counts from 0; nameChars and classChars count characters, while RegEnumValueW's dataBytes
// counts bytes.
WINBASEAPI LSTATUS WINAPI RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved,
                                        LPWSTR keyClass, LPDWORD classChars, PFILETIME lastWriteTime);
WINBASEAPI LSTATUS WINAPI RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameChars,
                                        LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataBytes);
// The maximum name, class and value sizes let a caller size its buffers once before enumerating,
// with names in characters and values in bytes.
WINBASEAPI LSTATUS WINAPI RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classChars, LPDWORD reserved,
                                           LPDWORD subKeys, LPDWORD maxSubKeyChars, LPDWORD maxClassChars,
                                           LPDWORD values, LPDWORD maxValueNameChars, LPDWORD maxValueBytes,
                                           LPDWORD securityDescriptorBytes, PFILETIME lastWriteTime);
// filter is built from the REG_NOTIFY_ bits; with asynchronous set, the change is reported through
// event.
WINBASEAPI LSTATUS WINAPI RegNotifyChangeKeyValue(HKEY key, BOOL watchSubtree, DWORD filter, HANDLE event,
                                                  BOOL asynchronous);
}
