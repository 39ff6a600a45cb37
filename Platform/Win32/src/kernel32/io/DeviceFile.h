// Device-interface handles: CreateFileW's branch for \\?\ and \\.\ paths
// that name a device interface rather than a pipe or a drive, and creates
// relative to such a handle.
#pragma once

#include <winnt.h>
#include <minwinbase.h>

namespace win32 {

bool IsDeviceInterfaceName(LPCWSTR name);
HANDLE OpenDeviceInterface(LPCWSTR name, DWORD access, LPSECURITY_ATTRIBUTES attributes, DWORD flags);
// A create relative to an open device file, whose `bytes` of name the
// driver reads as they are (KsCreatePin's). The handle is for overlapped
// I/O, as the create asks for no synchronous I/O.
HANDLE OpenRelatedDevice(HANDLE related, const void *name, size_t bytes, DWORD access);
// Whether this process opened the device handle for overlapped I/O.
bool IsOverlappedDevice(HANDLE handle);

}  // namespace win32
