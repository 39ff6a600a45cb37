/*
 * Maps system module names to a fixed table and answers their exports with this library's own
 * functions. A name is lowered to ASCII and stripped of ".dll", and it matches only a module that
 * MachineSettings offers. Each module's handle is the address of its byte in moduleAnchors, so
 * HandleOf and SystemModuleOf invert each other by table index. A procedure is found only if it is
 * listed, not withheld by the machine, and exported by this shared object itself.
 */
#include "SystemModules.h"

#include <errhandlingapi.h>
#include <winerror.h>

#include <iterator>

#include <dlfcn.h>

#include <machine/Text.h>

#include "MachineSettings.h"

namespace win32 {

struct SystemModule {
  const char *name;
  // Rows with fewer than eight exports get null in their remaining slots from aggregate
  // initialisation.
  const char *exports[8];  // ends at the first null
};

namespace {

// Only the exports that programs look up by name are listed; a listed name
// that this library does not implement is not found.
const SystemModule kSystemModules[] = {
    {"kernel32",
     {"IsWow64Process", "GetTickCount64", "GetModuleHandleW", "GetProcAddress", "LoadLibraryW", "FreeLibrary",
      "QueryPerformanceCounter", "QueryPerformanceFrequency"}},
    {"advapi32", {"RegDeleteKeyExW", "RegOpenKeyExW", "RegCloseKey"}},
    {"avrt",
     {"AvSetMmThreadCharacteristicsA", "AvSetMmThreadCharacteristicsW", "AvSetMmThreadPriority",
      "AvRevertMmThreadCharacteristics"}},
    {"newdev", {"UpdateDriverForPlugAndPlayDevicesW", "DiInstallDevice", "InstallSelectedDriver"}},
    {"ksuser", {"KsCreatePin"}},
};

// A module handle must be a unique address; these bytes stand for the
// system modules' load addresses.
char moduleAnchors[std::size(kSystemModules)];

std::string LowerAscii(std::u16string_view text) {
  std::string out;
  for (char16_t unit : text) {
    // Any unit outside ASCII gives an empty string, which matches no module.
    if (unit >= 0x80) return {};
    out += static_cast<char>(unit >= u'A' && unit <= u'Z' ? unit - u'A' + u'a' : unit);
  }
  return out;
}

// This library's own exports, and only them.
void *OwnExport(const char *name) {
  // This resolves, once, the handle of the object that contains this function. RTLD_NOLOAD loads
  // nothing new.
  static void *self = [] {
    Dl_info info{};
    dladdr(reinterpret_cast<void *>(&OwnExport), &info);
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  }();
  // dlsym may find the name in a dependency. Comparing load bases keeps only symbols defined in
  // this object.
  void *symbol = self ? dlsym(self, name) : nullptr;
  Dl_info own{}, found{};
  if (!symbol || !dladdr(reinterpret_cast<void *>(&OwnExport), &own) || !dladdr(symbol, &found) ||
      own.dli_fbase != found.dli_fbase)
    return nullptr;
  return symbol;
}

}  // namespace

const SystemModule *FindSystemModule(std::u16string_view baseName) {
  std::string name = LowerAscii(baseName);
  // The suffix is stripped after lowering, so "KERNEL32.DLL" becomes "kernel32". A bare ".dll"
  // stays as it is.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0) name.resize(name.size() - 4);
  for (const SystemModule &module : kSystemModules)
    if (name == module.name && MachineSettings().Offers(module.name)) return &module;
  return nullptr;
}

const SystemModule *SystemModuleOf(HMODULE module) {
  // The handle is matched by anchor address. Whether the machine offers the module is checked
  // again on every call.
  for (size_t i = 0; i < std::size(kSystemModules); ++i)
    if (module == &moduleAnchors[i])
      return MachineSettings().Offers(kSystemModules[i].name) ? &kSystemModules[i] : nullptr;
  return nullptr;
}

// The row's index in the table selects its anchor byte.
HMODULE HandleOf(const SystemModule &module) { return &moduleAnchors[&module - kSystemModules]; }

std::u16string FileNameOf(const SystemModule &module) {
  // For example, avrt gives "C:\Windows\System32\avrt.dll".
  return std::u16string(kSystemFolder) + u"\\" + machine::ToUtf16(module.name) + u".dll";
}

FARPROC SystemProcedure(const SystemModule &module, const char *name) {
  for (const char *exported : module.exports) {
    if (!exported) break;
    if (std::string_view(exported) != name) continue;
    // A withheld export, or one this object does not define, fails with ERROR_PROC_NOT_FOUND.
    if (MachineSettings().Withholds(module.name, name)) break;
    if (void *symbol = OwnExport(name)) return reinterpret_cast<FARPROC>(symbol);
    break;
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

}  // namespace win32
