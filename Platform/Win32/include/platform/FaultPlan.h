// The fault plan's platform-call part, in this process: a named Win32 call
// fails with a given error instead of doing its work, so that a test can
// drive a program's failure paths through the real calls. A fault may be
// narrowed to calls whose text argument (a key path, a value name) contains
// a given text, and counts down: it fires `times` times, then is spent.
// Calls that consult the plan: RegCreateKeyExW, RegSetValueExW.
#pragma once

#include <winnt.h>

#include <string>

#include <win32/export.h>

namespace platform {

WINBASEAPI void FailCall(const char *function, DWORD error, const std::u16string &argumentContains = {},
                         unsigned times = 1);
WINBASEAPI void ClearFaults();

}  // namespace platform

namespace win32 {

// The error a planned fault gives this call now (and spends once), or 0.
DWORD PlannedFault(const char *function, const std::u16string &argument);

}  // namespace win32
