// The system modules a program can find without installing them (kernel32,
// advapi32, avrt, newdev, ksuser): a built-in table of the exports that
// programs look up by name, answered by this library's own functions. Which
// modules exist, and which of their exports, is the machine's choice
// (machine.json).
#pragma once

#include <winnt.h>
#include <libloaderapi.h>

#include <string>
#include <string_view>

namespace win32 {

struct SystemModule;

// The folder of the system modules (the system folder).
inline constexpr char16_t kSystemFolder[] = u"C:\\Windows\\System32";

// The module a bare or System32 name means ("AdvAPI32.dll", "kernel32"),
// when the machine offers it.
const SystemModule *FindSystemModule(std::u16string_view baseName);
const SystemModule *SystemModuleOf(HMODULE module);

HMODULE HandleOf(const SystemModule &module);
std::u16string FileNameOf(const SystemModule &module);
// Null with ERROR_PROC_NOT_FOUND when the module lacks the export on this
// machine.
FARPROC SystemProcedure(const SystemModule &module, const char *name);

}  // namespace win32
