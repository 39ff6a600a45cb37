// The pipe side of the handle-based file calls: CreateFileW on a pipe name,
// ReadFile, WriteFile (also overlapped) and FlushFileBuffers on a pipe end.
#pragma once

#include <winnt.h>
#include <minwinbase.h>

#include <cstdint>
#include <vector>

namespace win32 {

bool IsPipeName(LPCWSTR name);
bool IsPipeHandle(HANDLE handle);

HANDLE OpenPipeClient(LPCWSTR name, DWORD access, LPSECURITY_ATTRIBUTES attributes, DWORD flags);
BOOL ReadPipe(HANDLE pipe, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped);
BOOL WritePipe(HANDLE pipe, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped);
BOOL FlushPipe(HANDLE pipe);
// The server's connect: waits for a client (until cancelFd, an eventfd,
// becomes readable) unless noWait; the Win32 error, 0 when connected.
DWORD ConnectPipeEnd(HANDLE pipe, bool noWait, int cancelFd);

// The DACL recorded on the pipe, and recording one.
bool GetPipeAcl(HANDLE pipe, std::vector<uint8_t> &acl, DWORD *error);
DWORD SetPipeAcl(HANDLE pipe, const void *acl, size_t bytes);

}  // namespace win32
