// The pipe side of the handle-based file calls: CreateFileW on a pipe name,
// ReadFile, WriteFile and FlushFileBuffers on a pipe end.
#pragma once

#include <winnt.h>
#include <minwinbase.h>

#include <cstdint>
#include <vector>

namespace win32 {

bool IsPipeName(LPCWSTR name);
bool IsPipeHandle(HANDLE handle);

HANDLE OpenPipeClient(LPCWSTR name, DWORD access, LPSECURITY_ATTRIBUTES attributes, DWORD flags);
BOOL ReadPipe(HANDLE pipe, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead);
BOOL WritePipe(HANDLE pipe, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten);
BOOL FlushPipe(HANDLE pipe);

// The ACL recorded on the pipe (empty: the default one), and recording one.
bool GetPipeAcl(HANDLE pipe, std::vector<uint8_t> &acl, DWORD *error);
DWORD SetPipeAcl(HANDLE pipe, const void *acl, size_t bytes);

}  // namespace win32
