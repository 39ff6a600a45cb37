// Named pipes: the server's instances and the client's waits. Opening,
// reading and writing go through fileapi.h.
#pragma once

#include <winnt.h>
#include <minwinbase.h>

// These go in CreateNamedPipeW's openMode; DUPLEX is INBOUND and OUTBOUND together (1 | 2 = 3).
#define PIPE_ACCESS_INBOUND 0x00000001
#define PIPE_ACCESS_OUTBOUND 0x00000002
#define PIPE_ACCESS_DUPLEX 0x00000003
#define FILE_FLAG_FIRST_PIPE_INSTANCE 0x00080000

// These go in pipeMode and use separate bits, so they are ORed; each zero-valued name is the
// default for its bit, e.g. PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT is 4 | 2 | 0 =
// 6.
#define PIPE_TYPE_BYTE 0x00000000
#define PIPE_TYPE_MESSAGE 0x00000004
#define PIPE_READMODE_BYTE 0x00000000
#define PIPE_READMODE_MESSAGE 0x00000002
#define PIPE_WAIT 0x00000000
#define PIPE_NOWAIT 0x00000001
#define PIPE_ACCEPT_REMOTE_CLIENTS 0x00000000
#define PIPE_REJECT_REMOTE_CLIENTS 0x00000008

#define PIPE_UNLIMITED_INSTANCES 255
// Timeouts for WaitNamedPipeW; NMPWAIT_USE_DEFAULT_WAIT takes the defaultTimeOut the server passed
// to CreateNamedPipeW.
#define NMPWAIT_USE_DEFAULT_WAIT 0x00000000
#define NMPWAIT_NOWAIT 0x00000001
#define NMPWAIT_WAIT_FOREVER 0xffffffff

extern "C" {
// openMode combines a PIPE_ACCESS_* value with flags such as FILE_FLAG_FIRST_PIPE_INSTANCE;
// pipeMode combines the PIPE_TYPE, READMODE, WAIT and REMOTE bits.
WINBASEAPI HANDLE WINAPI CreateNamedPipeW(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances,
                                          DWORD outBufferSize, DWORD inBufferSize, DWORD defaultTimeOut,
                                          LPSECURITY_ATTRIBUTES attributes);
WINBASEAPI BOOL WINAPI ConnectNamedPipe(HANDLE pipe, LPOVERLAPPED overlapped);
WINBASEAPI BOOL WINAPI DisconnectNamedPipe(HANDLE pipe);
WINBASEAPI BOOL WINAPI SetNamedPipeHandleState(HANDLE pipe, LPDWORD mode, LPDWORD maxCollectionCount,
                                               LPDWORD collectDataTimeout);
WINBASEAPI BOOL WINAPI WaitNamedPipeW(LPCWSTR name, DWORD timeOut);
WINBASEAPI BOOL WINAPI PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD bufferSize, LPDWORD bytesRead,
                                     LPDWORD totalBytesAvailable, LPDWORD bytesLeftThisMessage);
}
