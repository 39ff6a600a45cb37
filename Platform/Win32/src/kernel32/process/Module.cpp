// LoadLibrary, GetProcAddress, FreeLibrary, GetModuleHandle and
// GetModuleFileNameW over the process's module table.
#include <libloaderapi.h>
#include <errhandlingapi.h>
#include <winerror.h>

#include <algorithm>

#include <machine/Text.h>

#include "MachineLink.h"
#include "ModuleTable.h"

using namespace win32;

namespace {

// The flags that only narrow the search; the search here is narrow already
// (the program's folder and the system modules).
constexpr DWORD kSearchFlags = LOAD_WITH_ALTERED_SEARCH_PATH | LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
                               LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                               LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;

std::u16string Wide(LPCSTR text) { return machine::ToUtf16(text); }

}  // namespace

extern "C" {

HMODULE WINAPI LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags) {
  if (!fileName || file) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (flags & ~(kSearchFlags | DONT_RESOLVE_DLL_REFERENCES | LOAD_LIBRARY_AS_DATAFILE)) {
    Trace("LoadLibraryEx", "unknown flags");
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
  }
  return ModuleTable::Get().Load(fileName, flags);
}

HMODULE WINAPI LoadLibraryW(LPCWSTR fileName) { return LoadLibraryExW(fileName, nullptr, 0); }

HMODULE WINAPI LoadLibraryExA(LPCSTR fileName, HANDLE file, DWORD flags) {
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryExW(Wide(fileName).c_str(), file, flags);
}

HMODULE WINAPI LoadLibraryA(LPCSTR fileName) { return LoadLibraryExA(fileName, nullptr, 0); }

BOOL WINAPI FreeLibrary(HMODULE module) { return ModuleTable::Get().Free(module); }

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
  if (!procName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return ModuleTable::Get().Procedure(module, procName);
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName) {
  return moduleName ? ModuleTable::Get().Find(moduleName) : ModuleTable::Get().Program();
}

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
  return moduleName ? ModuleTable::Get().Find(Wide(moduleName)) : ModuleTable::Get().Program();
}

// As Windows Vista and later: a short buffer gets the truncated name with a
// terminator, the result is the buffer size and the error
// ERROR_INSUFFICIENT_BUFFER.
DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  std::optional<std::u16string> path = ModuleTable::Get().FileName(module);
  if (!path) {
    if (!module) Trace("GetModuleFileNameW", "the program is not installed under C:\\");
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (!fileName || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  size_t copied = std::min<size_t>(path->size(), size - 1);
  std::copy_n(path->data(), copied, fileName);
  fileName[copied] = 0;
  if (copied < path->size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(copied);
}

// No module here receives thread notifications, so there is nothing to
// turn off.
BOOL WINAPI DisableThreadLibraryCalls(HMODULE module) {
  if (!module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
}
