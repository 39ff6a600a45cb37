// What the service calls share: their requests (MachineRequest) and the
// last error they leave.
#pragma once

#include <winnt.h>

#include <machine/ServiceMessages.h>

#include "MachineRequest.h"

namespace win32 {

// Sets the last error and answers whether it was 0.
BOOL Succeeded(DWORD error);

}  // namespace win32
