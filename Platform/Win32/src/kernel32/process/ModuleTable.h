// The modules of this process: the program itself, the built-in system
// modules, and the DLLs it loaded, each a shared object installed under its
// Windows file name in drive_c. A module handle is the module's load
// address. Loading runs the module's DllMain with DLL_PROCESS_ATTACH after
// the object is mapped; the last FreeLibrary and the process exit run it
// with DLL_PROCESS_DETACH. A DLL whose declared bitness (the section
// win32_declare_64bit adds) differs from the program's fails to load with
// ERROR_BAD_EXE_FORMAT. Like Windows' loader lock, one recursive lock
// covers the table and every DllMain call.
#pragma once

#include <winnt.h>
#include <libloaderapi.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win32 {

class ModuleTable {
 public:
  static ModuleTable &Get();

  // Null with the last error set on failure.
  HMODULE Load(std::u16string_view name, DWORD flags);
  BOOL Free(HMODULE module);
  HMODULE Find(std::u16string_view name);
  HMODULE Program();
  FARPROC Procedure(HMODULE module, const char *name);
  std::optional<std::u16string> FileName(HMODULE module);

  // Process exit: every loaded DLL sees its detach, newest first, and is
  // unmapped (its static objects end as the C runtime ends them there).
  void DetachAll();

 private:
  using Entry = BOOL(WINAPI *)(HINSTANCE, DWORD, LPVOID);
  struct Module {
    HMODULE base;
    void *library;
    std::u16string path;
    uint32_t references;
    Entry entry;
  };

  static void *ProgramLibrary();
  Module *Loaded(HMODULE base);
  Module *LoadedByName(std::u16string_view name, bool bareName);
  std::optional<std::u16string> SearchPath(std::u16string_view name, DWORD flags);
  HMODULE Map(const std::u16string &windowsPath);

  std::recursive_mutex lock_;
  std::vector<Module> modules_;  // in load order
};

// The hook ExitProcess calls.
void DetachModulesAtExit();

}  // namespace win32
