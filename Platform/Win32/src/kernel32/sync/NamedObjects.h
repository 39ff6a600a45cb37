// Creating and opening dispatcher objects through the daemon, with the
// Windows last-error rules for names: ERROR_ALREADY_EXISTS when the name was
// taken, 0 for a new object.
#pragma once

#include <winnt.h>
#include <minwinbase.h>

#include <string>

#include <machine/Messages.h>

namespace win32 {

// `initialCount` and `maximumCount` are a semaphore's.
HANDLE CreateNamedObject(machine::ObjectType type, uint32_t flags, LPSECURITY_ATTRIBUTES attributes, LPCWSTR name,
                         uint32_t initialCount = 0, uint32_t maximumCount = 0);
// `access` is what the new handle is granted (checked where a driver
// references the handle).
HANDLE OpenNamedObject(machine::ObjectType type, DWORD access, BOOL inheritHandle, LPCWSTR name);

// Object names of the A functions: ASCII and UTF-8 become UTF-16.
std::u16string WidenName(LPCSTR name);

}  // namespace win32
