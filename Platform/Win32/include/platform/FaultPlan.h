// The fault plan's platform-call part: a named Win32 call fails with a given
// error instead of doing its work, or is held until a test releases it, so
// that a test can drive a program's failure paths and races through the
// real calls. A fault may be narrowed to calls whose text argument (a key
// path, a value name, a service name) contains a given text, may let a
// number of matching calls through first, and counts down: it applies
// `times` times (0: to every call), then is spent.
//
// Two sources: this process's own plan (FailCall, for in-process tests) and
// the machine's plan (<machine/FaultPlanFile.h>, for programs in the
// machine), read once at the first consulting call.
// Calls that consult the plan: RegCreateKeyExW, RegSetValueExW,
// OpenSCManagerW, CreateServiceW, OpenServiceW (the service name),
// RegisterServiceCtrlHandlerExW, GetMessageW, CreateFileA (the path),
// CreateFileW and WriteFile of a disk file (CreateFileW: the path),
// SetupDiGetClassDevsW, CreateProcessW and CreateProcessAsUserW (the command
// line), OpenProcessToken, DuplicateTokenEx, WTSEnumerateProcessesW,
// IsWow64Process, CreateThread,
// UuidCreate, GetTempPathW, SHCreateDirectoryExW (the path), LoadResource
// (the resource's name; none for a numbered one), CM_Locate_DevNodeW and CM_Reenumerate_DevNode (a fault answers
// CR_FAILURE), CreateWindowExW (the class name), ChoosePixelFormat,
// SetPixelFormat and wglCreateContext.
#pragma once

#include <winnt.h>

#include <string>

#include <win32/export.h>

namespace platform {

WINBASEAPI void FailCall(const char *function, DWORD error, const std::u16string &argumentContains = {},
                         unsigned times = 1, unsigned after = 0);
WINBASEAPI void ClearFaults();

}  // namespace platform

namespace win32 {

// The error a planned fault gives this call now (and spends once), or 0.
// A planned hold waits here until the test releases it, then gives 0.
WINBASEAPI DWORD PlannedFault(const char *function, const std::u16string &argument = {});

}  // namespace win32
