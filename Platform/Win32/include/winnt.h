// Basic Windows types with their Windows widths (LONG and DWORD are 32-bit,
// WCHAR is a UTF-16 unit).
#pragma once

#include <cstddef>
#include <cstdint>

#include <win32/export.h>

typedef uint8_t BYTE, UCHAR, BOOLEAN, *PBYTE, *LPBYTE, *PUCHAR, *PBOOLEAN;
typedef char CHAR, *PCHAR, *LPSTR, *PSTR;
typedef const char *LPCSTR, *PCSTR;
// WCHAR is char16_t, so wide text is in UTF-16 units; literals need the u"" prefix, because an L""
// literal does not convert to LPCWSTR.
typedef char16_t WCHAR, *PWCHAR, *LPWCH, *LPWSTR, *PWSTR;
typedef const char16_t *LPCWSTR, *PCWSTR;
typedef int16_t SHORT, INT16, *PSHORT;
typedef uint16_t WORD, USHORT, UINT16, *PWORD, *PUSHORT, *LPWORD;
// BOOL is a 32-bit int, so any nonzero value is true and a test against TRUE alone misses values
// other than 1.
typedef int32_t LONG, INT, INT32, BOOL, *PLONG, *LPLONG, *PINT, *LPINT, *PBOOL, *LPBOOL;
typedef uint32_t DWORD, ULONG, UINT, UINT32, *PDWORD, *LPDWORD, *PULONG, *PUINT;
typedef int64_t LONGLONG, LONG64, INT64, *PLONGLONG, *PLONG64;
typedef uint64_t ULONGLONG, ULONG64, DWORD64, UINT64, *PULONGLONG, *PULONG64;
typedef intptr_t INT_PTR, LONG_PTR, SSIZE_T;
typedef uintptr_t UINT_PTR, ULONG_PTR, DWORD_PTR, SIZE_T, *PSIZE_T, *PULONG_PTR, *PDWORD_PTR;
typedef float FLOAT;
typedef void VOID, *PVOID, *LPVOID;
typedef const void *LPCVOID, *PCVOID;
typedef LONG HRESULT;
typedef LONG NTSTATUS;
typedef DWORD LCID;
typedef WORD LANGID;

// Module, key, window and memory handles are all the same untyped pointer, so mixing them up
// compiles.
typedef void *HANDLE, **PHANDLE, **LPHANDLE;
typedef HANDLE HINSTANCE, HMODULE, HKEY, HWND, HLOCAL, HGLOBAL;
typedef HKEY *PHKEY;

static_assert(sizeof(WCHAR) == 2 && sizeof(LONG) == 4 && sizeof(DWORD) == 4 && sizeof(ULONGLONG) == 8);

#define TRUE 1
#define FALSE 0

// This is -1 widened to pointer width, all bits set, and it is not NULL; a check for one does not
// catch the other.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))
#define MAX_PATH 260

#define MAKEWORD(lo, hi) (static_cast<WORD>((static_cast<BYTE>(lo)) | (static_cast<WORD>(static_cast<BYTE>(hi)) << 8)))
// MAKELONG(0x1234, 0xABCD) gives the bits 0xABCD1234, which is a negative LONG because the high
// word's top bit is set.
#define MAKELONG(lo, hi) (static_cast<LONG>((static_cast<WORD>(lo)) | (static_cast<DWORD>(static_cast<WORD>(hi)) << 16)))
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
// The sub-language takes bits 10 to 15 and the primary language bits 0 to 9, e.g.
// MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US) is (1 << 10) | 0x09 = 0x0409; PRIMARYLANGID and
// SUBLANGID split it back.
#define MAKELANGID(primary, sub) (static_cast<WORD>((static_cast<WORD>(sub) << 10) | static_cast<WORD>(primary)))
#define PRIMARYLANGID(lang) (static_cast<WORD>(lang) & 0x3ff)
#define SUBLANGID(lang) (static_cast<WORD>(lang) >> 10)
#define LANGIDFROMLCID(lcid) (static_cast<WORD>(lcid))
#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xff))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xff))

// LowPart is declared first, so on a little-endian host it overlays the low 32 bits of QuadPart;
// HighPart is signed here and unsigned in ULARGE_INTEGER.
typedef union _LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  };
  LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef union _ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  };
  ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

static_assert(sizeof(LARGE_INTEGER) == 8);

// The two 32-bit halves give the struct only 4-byte alignment, so for arithmetic copy them into a
// ULARGE_INTEGER's LowPart and HighPart instead of reading through a 64-bit pointer.
typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

static_assert(sizeof(FILETIME) == 8 && sizeof(SYSTEMTIME) == 16);

// Registry access rights, value types and key options, shared by the
// registry API and the kernel's registry calls.
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
// KEY_READ and KEY_EXECUTE are the same mask, 0x20000 plus query, enumerate and notify (0x1 | 0x8
// | 0x10 = 0x19); KEY_WRITE is 0x20000 plus set value and create subkey (0x2 | 0x4).
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_EXECUTE 0x20019
// The low 0x3F holds all six rights above (0x01 through 0x20); the WOW64 view bits are not part of
// it.
#define KEY_ALL_ACCESS 0xF003F

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
// Both names are type code 4, so a value stored as one reads back as the other.
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_OPTION_VOLATILE 0x00000001
// These are dispositions that come back from a create call, not options; REG_CREATED_NEW_KEY has
// the same value, 1, as REG_OPTION_VOLATILE.
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002
