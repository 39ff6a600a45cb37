// What the service calls share: their requests (MachineRequest) and the
// last error they leave.
#pragma once

#include <winnt.h>

#include <machine/ServiceMessages.h>

#include "MachineRequest.h"

namespace win32 {

// Sets the last error and answers whether it was 0.
BOOL Succeeded(DWORD error);

// Whether `handle` is this process's service status handle
// (RegisterServiceCtrlHandlerExW's), while its dispatcher runs.
bool IsServiceStatusHandle(HANDLE handle);

}  // namespace win32
