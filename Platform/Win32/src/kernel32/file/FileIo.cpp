// The handle-based file calls, routed by what the name or handle is: pipes
// and device interfaces are the daemon's, a path on the drive is a disk file
// of this process (DiskFile.h).
#include <errhandlingapi.h>
#include <fileapi.h>
#include <winerror.h>

#include <machine/Text.h>
#include <platform/FaultPlan.h>

#include "DeviceFile.h"
#include "DiskFile.h"
#include "MachineLink.h"
#include "Pipe.h"

using namespace win32;

extern "C" {

// Pipe names are tested first, then device interface names, and any other name goes to
// OpenDiskFile. Share mode and template handle are dropped on every branch, and only the disk
// branch gets the creation disposition.
HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD, LPSECURITY_ATTRIBUTES attributes,
                          DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (IsPipeName(fileName)) return OpenPipeClient(fileName, desiredAccess, attributes, flagsAndAttributes);
  if (IsDeviceInterfaceName(fileName))
    return OpenDeviceInterface(fileName, desiredAccess, attributes, flagsAndAttributes);
  return OpenDiskFile(fileName, desiredAccess, creationDisposition);
}

HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                          DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string wide = machine::ToUtf16(fileName);
  // Only this ANSI entry consults the fault plan, keyed by the name already widened. A planned
  // error is set and nothing is opened, while direct CreateFileW calls never meet a planned fault.
  if (DWORD fault = PlannedFault("CreateFileA", wide)) {
    SetLastError(fault);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(wide.c_str(), desiredAccess, shareMode, attributes, creationDisposition, flagsAndAttributes,
                     templateFile);
}

// Pipe handles are tried before disk handles. Any other handle fails with ERROR_INVALID_HANDLE.
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped) {
  if (IsPipeHandle(file)) return ReadPipe(file, buffer, bytesToRead, bytesRead, overlapped);
  if (IsDiskFileHandle(file)) return ReadDiskFile(file, buffer, bytesToRead, bytesRead, overlapped);
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
                      LPOVERLAPPED overlapped) {
  if (IsPipeHandle(file)) return WritePipe(file, buffer, bytesToWrite, bytesWritten, overlapped);
  if (IsDiskFileHandle(file)) return WriteDiskFile(file, buffer, bytesToWrite, bytesWritten, overlapped);
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

// Routed like ReadFile and WriteFile: a handle that is neither a pipe's nor a disk file's fails
// with ERROR_INVALID_HANDLE.
BOOL WINAPI FlushFileBuffers(HANDLE file) {
  if (IsPipeHandle(file)) return FlushPipe(file);
  if (IsDiskFileHandle(file)) return TRUE;  // written through to the host at once
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
}
