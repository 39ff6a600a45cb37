// Local memory blocks, as the security calls hand them out; global memory
// blocks, as streams and the clipboard hand them around; moving files; the
// event log.
//
// Global memory: a GMEM_FIXED block's handle is its address; a GMEM_MOVEABLE
// block's handle is not, and GlobalLock gives its address (counting locks).
// Blocks have exactly the size asked for (GlobalSize answers it), may be of
// size 0 (a movable one is then discarded: GlobalLock answers NULL with
// ERROR_DISCARDED until it grows), and live in this process only. An unknown handle answers
// ERROR_INVALID_HANDLE and is left alone.
#pragma once

#include <winnt.h>

#include <cstdarg>

#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_WRITE_THROUGH 0x00000008

// FormatMessageW: where the text comes from and how it is handed back.
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

// Process creation: the priority class (the only one the machine takes).
#define NORMAL_PRIORITY_CLASS 0x00000020

// CreateFileW's security quality of service: with SECURITY_SQOS_PRESENT the
// level the opener grants the server (a pipe's server, a device's driver).
#define SECURITY_ANONYMOUS 0x00000000
#define SECURITY_IDENTIFICATION 0x00010000
#define SECURITY_IMPERSONATION 0x00020000
#define SECURITY_DELEGATION 0x00030000
#define SECURITY_CONTEXT_TRACKING 0x00040000
#define SECURITY_EFFECTIVE_ONLY 0x00080000
#define SECURITY_SQOS_PRESENT 0x00100000

#define EVENTLOG_SUCCESS 0x0000
#define EVENTLOG_ERROR_TYPE 0x0001
#define EVENTLOG_WARNING_TYPE 0x0002
#define EVENTLOG_INFORMATION_TYPE 0x0004
#define EVENTLOG_AUDIT_SUCCESS 0x0008
#define EVENTLOG_AUDIT_FAILURE 0x0010

extern "C" {
// The session attached to the physical console, 0xFFFFFFFF when none is.
WINBASEAPI DWORD WINAPI WTSGetActiveConsoleSessionId();
// The calling process's account name ("SYSTEM" for the system); the size is
// in characters with the terminator, ERROR_INSUFFICIENT_BUFFER gives it.
WINBASEAPI BOOL WINAPI GetUserNameW(LPWSTR buffer, LPDWORD size);
// Starts the program of an 8-bit command line (parsed as CreateProcess
// parses one without an application name) with a show state: above 31 on
// success, else ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND or
// ERROR_BAD_FORMAT, 0 without memory.
WINBASEAPI UINT WINAPI WinExec(LPCSTR commandLine, UINT show);

WINBASEAPI HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
WINBASEAPI HLOCAL WINAPI LocalFree(HLOCAL memory);
WINBASEAPI HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's address; each call adds a lock that GlobalUnlock removes.
WINBASEAPI LPVOID WINAPI GlobalLock(HGLOBAL memory);
// TRUE while locks remain; FALSE with NO_ERROR at the last one, with
// ERROR_NOT_LOCKED for a block that was not locked.
WINBASEAPI BOOL WINAPI GlobalUnlock(HGLOBAL memory);
WINBASEAPI SIZE_T WINAPI GlobalSize(HGLOBAL memory);
// NULL when freed, else the handle (a locked block is freed too, as Windows does).
WINBASEAPI HGLOBAL WINAPI GlobalFree(HGLOBAL memory);
// Copies the bytes (through a temporary beside the target, renamed over it,
// so a reader never sees half a file); with failIfExists an existing target
// gives ERROR_FILE_EXISTS.
WINBASEAPI BOOL WINAPI CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists);
WINBASEAPI BOOL WINAPI MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags);
// Private profile (".ini") files; a name without a folder is in the Windows
// folder, sections and keys are matched without case. The string call copies
// the value (or the default without its trailing blanks) cut to fit and
// gives the characters copied (size - 1 when cut); a null section lists the
// sections, a null key the section's keys, each ended by a zero with a
// second zero last (size - 2 when cut). Writing a null key deletes the
// section, a null value the key.
WINBASEAPI DWORD WINAPI GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue,
                                                 LPWSTR buffer, DWORD size, LPCWSTR fileName);
WINBASEAPI UINT WINAPI GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName);
WINBASEAPI BOOL WINAPI WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName);
// The system's text for an error code (FORMAT_MESSAGE_FROM_SYSTEM), in
// English, ending in "\r\n" as Windows' texts do; the count of characters
// written without the terminator, or 0 with the error: ERROR_MR_MID_NOT_FOUND
// for a code without text, ERROR_RESOURCE_LANG_NOT_FOUND for a language
// other than English or a default, ERROR_INSUFFICIENT_BUFFER for a buffer
// too small. FORMAT_MESSAGE_ALLOCATE_BUFFER hands back a LocalAlloc block
// through `buffer` (an LPWSTR *). Inserts ("%1") are filled with strings
// from `arguments` (a va_list *, or with FORMAT_MESSAGE_ARGUMENT_ARRAY an
// array of pointers) or kept with FORMAT_MESSAGE_IGNORE_INSERTS. Not built:
// messages from a string or a module, and a maximum line width (both fail
// with ERROR_CALL_NOT_IMPLEMENTED).
WINBASEAPI DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                                       DWORD size, va_list *arguments);
WINBASEAPI HANDLE WINAPI RegisterEventSourceW(LPCWSTR serverName, LPCWSTR sourceName);
WINBASEAPI BOOL WINAPI ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PVOID userSid,
                                    WORD numStrings, DWORD dataSize, LPCWSTR *strings, LPVOID rawData);
WINBASEAPI BOOL WINAPI DeregisterEventSource(HANDLE eventLog);
}
