// Processes and threads.
#pragma once

#include <winnt.h>
#include <minwinbase.h>

// The thread's entry point, called with CreateThread's parameter; the DWORD it returns becomes the
// exit code that GetExitCodeThread reads.
typedef DWORD(WINAPI *PTHREAD_START_ROUTINE)(LPVOID parameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

// Creation flags: with CREATE_SUSPENDED the new thread runs only after ResumeThread brings its
// suspend count to 0.
#define CREATE_SUSPENDED 0x00000004
#define DETACHED_PROCESS 0x00000008
#define CREATE_NEW_CONSOLE 0x00000010
#define CREATE_UNICODE_ENVIRONMENT 0x00000400
#define CREATE_NO_WINDOW 0x08000000
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000

// OpenProcess rights, one bit each; PROCESS_ALL_ACCESS joins the 0x1F0000 standard bits,
// SYNCHRONIZE among them, with all 16 process-specific bits.
#define PROCESS_TERMINATE 0x0001
#define PROCESS_CREATE_THREAD 0x0002
#define PROCESS_VM_OPERATION 0x0008
#define PROCESS_VM_READ 0x0010
#define PROCESS_VM_WRITE 0x0020
#define PROCESS_DUP_HANDLE 0x0040
#define PROCESS_CREATE_PROCESS 0x0080
#define PROCESS_SET_INFORMATION 0x0200
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#define PROCESS_ALL_ACCESS 0x001FFFFF

#define THREAD_TERMINATE 0x0001
#define THREAD_SUSPEND_RESUME 0x0002
#define THREAD_SET_INFORMATION 0x0020
#define THREAD_QUERY_INFORMATION 0x0040
#define THREAD_SET_LIMITED_INFORMATION 0x0400
#define THREAD_QUERY_LIMITED_INFORMATION 0x0800
#define THREAD_ALL_ACCESS 0x001FFFFF

// SetThreadPriority's relative priorities: the usual range is -2 to 2, with IDLE at -15 and
// TIME_CRITICAL at 15 as the two extremes.
#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
// GetThreadPriority's failure result; no valid priority has this value, so it cannot be mistaken
// for an answer.
#define THREAD_PRIORITY_ERROR_RETURN 0x7fffffff

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// Two 8-byte handles, then two 4-byte ids: 8 + 8 + 4 + 4 = 24.
static_assert(sizeof(PROCESS_INFORMATION) == 24);

// STARTUPINFOW.dwFlags: wShowWindow is the show state of the child's first
// ShowWindow.
#define STARTF_USESHOWWINDOW 0x00000001

// cb must hold sizeof(STARTUPINFOW); wShowWindow is read only when dwFlags has
// STARTF_USESHOWWINDOW.
typedef struct _STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

// cb plus 4 bytes of padding, three pointers to 32, eight DWORDs to 64, the two WORDs to 68,
// padding to 72, lpReserved2 to 80, then the three handles at 80, 88 and 96, ending at 104.
static_assert(sizeof(STARTUPINFOW) == 104 && offsetof(STARTUPINFOW, hStdError) == 96);

extern "C" {
WINBASEAPI HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                                      LPVOID parameter, DWORD flags, LPDWORD threadId);
// Both return the thread's suspend count from before the call; the thread runs again once that
// count is back to 0.
WINBASEAPI DWORD WINAPI ResumeThread(HANDLE thread);
WINBASEAPI DWORD WINAPI SuspendThread(HANDLE thread);
WINBASEAPI BOOL WINAPI SetThreadPriority(HANDLE thread, int priority);
WINBASEAPI int WINAPI GetThreadPriority(HANDLE thread);
WINBASEAPI BOOL WINAPI SetThreadPriorityBoost(HANDLE thread, BOOL disable);
WINBASEAPI BOOL WINAPI GetThreadPriorityBoost(HANDLE thread, PBOOL disabled);
WINBASEAPI BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
WINBASEAPI HANDLE WINAPI GetCurrentThread();
WINBASEAPI DWORD WINAPI GetCurrentThreadId();

// commandLine is writable because the call may change the buffer in place, so pass a copy, not a
// string literal.
WINBASEAPI BOOL WINAPI CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine,
                                      LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                                      BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                                      LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                                      LPPROCESS_INFORMATION processInformation);
WINBASEAPI LPWSTR WINAPI GetCommandLineW();
WINBASEAPI BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
WINBASEAPI BOOL WINAPI TerminateProcess(HANDLE process, UINT exitCode);
// Returns a pseudo-handle that stands for the calling process and needs no closing;
// GetCurrentThread does the same for the calling thread.
WINBASEAPI HANDLE WINAPI GetCurrentProcess();
WINBASEAPI HANDLE WINAPI OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
WINBASEAPI DWORD WINAPI GetCurrentProcessId();
// Sessions and tokens: a process's session; a process's primary token
// (the process handle needs PROCESS_QUERY_LIMITED_INFORMATION; another
// account's opens for the system only); a start with a primary token in the
// token's session and account (a token of another account or session needs
// the right to assign primary tokens, which the system holds).
WINBASEAPI BOOL WINAPI ProcessIdToSessionId(DWORD processId, DWORD *sessionId);
// desiredAccess takes the TOKEN_* rights of securitybaseapi.h; copying the token needs
// TOKEN_DUPLICATE, starting a process with it TOKEN_ASSIGN_PRIMARY.
WINBASEAPI BOOL WINAPI OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token);
WINBASEAPI BOOL WINAPI CreateProcessAsUserW(HANDLE token, LPCWSTR applicationName, LPWSTR commandLine,
                                            LPSECURITY_ATTRIBUTES processAttributes,
                                            LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles,
                                            DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                                            LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION processInformation);
// Declared noreturn, so code after a call is treated as unreachable.
[[noreturn]] WINBASEAPI void WINAPI ExitProcess(UINT exitCode);
}
