// Device-interface handles: CreateFileW's branch for \\?\ and \\.\ paths
// that name a device interface rather than a pipe or a drive.
#pragma once

#include <winnt.h>
#include <minwinbase.h>

namespace win32 {

bool IsDeviceInterfaceName(LPCWSTR name);
HANDLE OpenDeviceInterface(LPCWSTR name, DWORD access, LPSECURITY_ATTRIBUTES attributes, DWORD flags);
// Whether this process opened the device handle for overlapped I/O.
bool IsOverlappedDevice(HANDLE handle);

}  // namespace win32
