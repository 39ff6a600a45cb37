/*
 * Keeps the process's table of loaded modules. Each entry holds the base address, the dlopen
 * handle, the canonical Windows path, a reference count and the DllMain entry, if any. Load
 * resolves a name in this order: a module already loaded, a system module, a file in the program's
 * folder. Map then dlopens the file, runs DLL_PROCESS_ATTACH and records it. Free counts down and
 * detaches at zero, and DetachAll empties the table at exit. System modules and the program itself
 * never enter the table, and a recursive mutex guards modules_.
 */
#include "ModuleTable.h"

#include <errhandlingapi.h>
#include <winerror.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <dlfcn.h>
#include <link.h>

#include <machine/DrivePath.h>
#include <machine/ProgramBitness.h>
#include <machine/Text.h>

#include "FilePath.h"
#include "MachineLink.h"
#include "MachineSettings.h"
#include "SystemModules.h"

namespace win32 {
namespace {

// How long the exit waits for the loader lock that a stopped thread may hold.
constexpr auto kExitLockBound = std::chrono::seconds(2);

// The handle is the load base that dladdr reports for the object holding the library's dynamic
// section. It is null when any lookup fails, so two paths that reach the same object give the same
// HMODULE.
HMODULE BaseOf(void *library) {
  link_map *map = nullptr;
  Dl_info info{};
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map || !dladdr(map->l_ld, &info)) return nullptr;
  return info.dli_fbase;
}

// A null symbol, or one that lies in another loaded object, gives false.
bool IsInModule(void *symbol, HMODULE base) {
  Dl_info info{};
  return symbol && dladdr(symbol, &info) && info.dli_fbase == base;
}

std::u16string_view BaseName(std::u16string_view path) {
  size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

// The trailing separator is kept: C:\App\x.dll gives C:\App\, which is what IsSystemFolder
// compares against.
std::u16string_view Folder(std::u16string_view path) {
  size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string_view::npos ? std::u16string_view() : path.substr(0, slash + 1);
}

bool HasFolder(std::u16string_view name) { return name.find_first_of(u"\\/") != std::u16string_view::npos; }

// Windows' default extension: none given means ".dll"; a trailing dot
// means the name has no extension.
std::u16string WithExtension(std::u16string_view name) {
  std::u16string_view base = BaseName(name);
  if (!base.empty() && base.back() == u'.') return std::u16string(name.substr(0, name.size() - 1));
  if (base.find(u'.') == std::u16string_view::npos) return std::u16string(name) + u".dll";
  return std::u16string(name);
}

// The bitness the running program declares, read once from its file: the
// same file and section the machine read when it started the process.
uint32_t ProcessBitness() {
  // The value is read once and cached; every later Map compares against it.
  static const uint32_t bitness = machine::DeclaredBitness("/proc/self/exe");
  return bitness;
}

bool IsSystemFolder(std::u16string_view folder) {
  return machine::FileNamesEqual(folder, std::u16string(kSystemFolder) + u"\\") ||
         machine::FileNamesEqual(folder, u"C:\\Windows\\SysWOW64\\");
}

}  // namespace

// A function-local static, so the table is built on first use.
ModuleTable &ModuleTable::Get() {
  static ModuleTable table;
  return table;
}

ModuleTable::Module *ModuleTable::Loaded(HMODULE base) {
  for (Module &module : modules_)
    if (module.base == base) return &module;
  return nullptr;
}

// With bareName set, only the last part of each stored path is compared. So kernel.dll matches
// C:\App\kernel.dll.
ModuleTable::Module *ModuleTable::LoadedByName(std::u16string_view name, bool bareName) {
  for (Module &module : modules_)
    if (machine::FileNamesEqual(bareName ? BaseName(module.path) : std::u16string_view(module.path), name))
      return &module;
  return nullptr;
}

// The library search: the program's own folder only. Neither the current
// directory nor any search path is looked at, so a planted DLL elsewhere is
// never loaded by a bare name.
std::optional<std::u16string> ModuleTable::SearchPath(std::u16string_view name, DWORD) {
  // Without a program path, no bare name can be found, and Load answers ERROR_MOD_NOT_FOUND. The
  // flags are not looked at.
  const std::optional<std::u16string> &program = ProgramPath();
  if (!program) return std::nullopt;
  std::u16string candidate = std::u16string(Folder(*program)) + std::u16string(name);
  machine::DrivePath path = ResolveFilePath(candidate);
  if (!path.Exists()) return std::nullopt;
  return path.windowsPath;
}

HMODULE ModuleTable::Map(const std::u16string &windowsPath) {
  machine::DrivePath path = ResolveFilePath(windowsPath);
  if (!path.Exists()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // A duplicate is caught by canonical path before the bitness check and dlopen, so a second load
  // costs only a count.
  if (Module *loaded = LoadedByName(path.windowsPath, false)) {
    ++loaded->references;
    return loaded->base;
  }
  // A DLL of the other bitness is not an image this process can load, as
  // on Windows; the registry views decide which build a program finds.
  if (machine::DeclaredBitness(path.hostPath) != ProcessBitness()) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  // RTLD_NOW makes unresolved symbols fail here, as a load error, rather than at a later call.
  void *library = dlopen(path.hostPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    Trace("LoadLibrary", dlerror());
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  HMODULE base = BaseOf(library);
  // dlopen of the same object under another path returns the same base, so the extra handle is
  // closed and the existing entry is counted.
  if (Module *loaded = Loaded(base)) {
    // The same file under another name: one module, as on Windows.
    dlclose(library);
    ++loaded->references;
    return base;
  }
  // dlsym may find a DllMain in a dependency; IsInModule keeps it only if it is the module's own.
  void *entry = dlsym(library, "DllMain");
  Module module{base, library, path.windowsPath, 1, IsInModule(entry, base) ? reinterpret_cast<Entry>(entry) : nullptr};
  // The entry is added before DllMain runs, so calls DllMain makes back into the table (the lock
  // is recursive) see the module.
  modules_.push_back(module);
  if (module.entry && !module.entry(base, DLL_PROCESS_ATTACH, nullptr)) {
    module.entry(base, DLL_PROCESS_DETACH, nullptr);
    // The entry is found again by base because DllMain may have loaded other modules, which can
    // move entries in the vector.
    modules_.erase(std::find_if(modules_.begin(), modules_.end(), [&](const Module &m) { return m.base == base; }));
    dlclose(library);
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  return base;
}

HMODULE ModuleTable::Load(std::u16string_view name, DWORD flags) {
  if (name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // These flags are rejected before the lock is taken.
  if (flags & (DONT_RESOLVE_DLL_REFERENCES | LOAD_LIBRARY_AS_DATAFILE)) {
    Trace("LoadLibraryEx", "loading without running the module is not implemented");
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::u16string file = WithExtension(name);
  // A bare name is searched in this order: loaded modules, then system modules, then the program's
  // folder.
  if (!HasFolder(file)) {
    if (Module *loaded = LoadedByName(file, true)) {
      ++loaded->references;
      return loaded->base;
    }
    if (const SystemModule *system = FindSystemModule(file)) return HandleOf(*system);
    std::optional<std::u16string> found = SearchPath(file, flags);
    if (!found) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    return Map(*found);
  }
  machine::DrivePath path = ResolveFilePath(file);
  // A path into a system folder that names a system module gives that module's handle, without
  // counting.
  if (path.error == 0 && IsSystemFolder(Folder(path.windowsPath)))
    if (const SystemModule *system = FindSystemModule(BaseName(path.windowsPath))) return HandleOf(*system);
  return Map(path.error == 0 ? path.windowsPath : file);
}

BOOL ModuleTable::Free(HMODULE base) {
  // System modules and the program are never counted, so freeing them always succeeds.
  if (SystemModuleOf(base) || (base && base == Program())) return TRUE;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Module *module = Loaded(base);
  if (!module) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if (--module->references > 0) return TRUE;
  // The entry is copied first because the erase invalidates the pointer. DllMain sees the module
  // while it is still in the table.
  Module ending = *module;
  if (ending.entry) ending.entry(base, DLL_PROCESS_DETACH, nullptr);
  modules_.erase(std::find_if(modules_.begin(), modules_.end(), [&](const Module &m) { return m.base == base; }));
  dlclose(ending.library);
  return TRUE;
}

void *ModuleTable::ProgramLibrary() {
  // The handle of the main program, opened once and never closed.
  static void *program = dlopen(nullptr, RTLD_NOW);
  return program;
}

HMODULE ModuleTable::Program() {
  static HMODULE program = ProgramLibrary() ? BaseOf(ProgramLibrary()) : nullptr;
  return program;
}

HMODULE ModuleTable::Find(std::u16string_view name) {
  if (name.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::u16string file = WithExtension(name);
  const std::optional<std::u16string> &program = ProgramPath();
  // A name with a folder must match the program's full path; a bare name matches only its last
  // part.
  if (program && machine::FileNamesEqual(HasFolder(file) ? std::u16string_view(*program) : BaseName(*program), file))
    return Program();
  if (const SystemModule *system = FindSystemModule(HasFolder(file) ? BaseName(file) : file))
    if (!HasFolder(file) || IsSystemFolder(Folder(file))) return HandleOf(*system);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Module *module = nullptr;
  if (HasFolder(file)) {
    machine::DrivePath path = ResolveFilePath(file);
    if (path.error == 0) module = LoadedByName(path.windowsPath, false);
  } else {
    module = LoadedByName(file, true);
  }
  if (!module) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return module->base;
}

FARPROC ModuleTable::Procedure(HMODULE base, const char *name) {
  // A value below 0x10000 is an ordinal rather than a string pointer, as in MAKEINTRESOURCE.
  if (reinterpret_cast<uintptr_t>(name) >> 16 == 0) {
    Trace("GetProcAddress", "lookup by ordinal is not implemented");
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
  }
  if (const SystemModule *system = SystemModuleOf(base)) return SystemProcedure(*system, name);
  void *library = nullptr;
  // A null base means the program itself, as in GetModuleHandle(nullptr).
  if (!base || base == Program()) {
    library = ProgramLibrary();
    base = Program();
  } else {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Module *module = Loaded(base);
    if (!module) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    library = module->library;
  }
  // dlsym also searches what the object depends on; only the module's own
  // exports count.
  void *symbol = dlsym(library, name);
  if (!IsInModule(symbol, base)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

std::optional<std::u16string> ModuleTable::FileName(HMODULE base) {
  // A null base also asks for the program's path.
  if (!base || base == Program()) return ProgramPath();
  if (const SystemModule *system = SystemModuleOf(base)) return FileNameOf(*system);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (Module *module = Loaded(base)) return module->path;
  return std::nullopt;
}

void ModuleTable::DetachAll() {
  // A thread stopped inside the loader would keep the lock for good; the
  // detach then goes ahead without it, as nothing else runs any more.
  bool locked = lock_.try_lock();
  // The lock is polled every millisecond until it is taken or the bound runs out.
  for (auto deadline = std::chrono::steady_clock::now() + kExitLockBound;
       !locked && std::chrono::steady_clock::now() < deadline; locked = lock_.try_lock())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  while (!modules_.empty()) {
    Module module = modules_.back();
    modules_.pop_back();
    // A non-null reserved argument tells DllMain that the process is ending. Modules are detached
    // newest first.
    if (module.entry) module.entry(module.base, DLL_PROCESS_DETACH, reinterpret_cast<LPVOID>(1));
    dlclose(module.library);
  }
  // The lock is released only if it was taken, since a timed-out exit never held it.
  if (locked) lock_.unlock();
}

void DetachModulesAtExit() { ModuleTable::Get().DetachAll(); }

}  // namespace win32
