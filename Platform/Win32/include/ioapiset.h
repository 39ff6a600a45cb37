// Device I/O control and the completion of overlapped requests.
#pragma once

#include <winnt.h>
#include <minwinbase.h>

extern "C" {
WINBASEAPI BOOL WINAPI DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                                       LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                                       LPOVERLAPPED overlapped);
// With wait FALSE, a request that is still pending returns FALSE with ERROR_IO_INCOMPLETE; with
// wait TRUE, the call blocks until the request completes.
WINBASEAPI BOOL WINAPI GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytesTransferred, BOOL wait);
WINBASEAPI BOOL WINAPI CancelIo(HANDLE file);
// A null overlapped cancels every pending request on the handle.
WINBASEAPI BOOL WINAPI CancelIoEx(HANDLE file, LPOVERLAPPED overlapped);
}
