// A Windows program that loads ProbeModule.dll from its own folder. The
// first argument picks what it does:
//   exit-loaded   checks the module, then ExitProcess(0xC0DE0001) with it loaded
//   free          loads and frees the module, returns 0xC0DE0002
//   find-export   1 when kernel32 offers IsWow64Process, else 0
//   load-avrt     1 when avrt.dll loads, else 0
// A failed check returns its own code from 10 up.
#include <windows.h>

#include <Notification/NotificationCenterManager.h>

#include <string>

namespace {

using FileNameFunction = DWORD (*)(LPWSTR, DWORD);
using GlobalFunction = const void *(*)();

template <typename Function>
Function Procedure(HMODULE module, const char *name) {
  return reinterpret_cast<Function>(GetProcAddress(module, name));
}

int CheckModule(HMODULE module) {
  if (!module) return 10;
  auto fileName = Procedure<FileNameFunction>(module, "ProbeModuleFileName");
  auto global = Procedure<GlobalFunction>(module, "ProbeModuleFrameworkGlobal");
  if (!fileName || !global) return 11;
  WCHAR path[MAX_PATH] = {};
  if (fileName(path, MAX_PATH) == 0 || std::u16string(path) != u"C:\\Tools\\ProbeModule.dll") return 12;
  if (GetModuleFileNameW(nullptr, path, MAX_PATH) == 0 || std::u16string(path) != u"C:\\Tools\\ModuleProbe.exe")
    return 13;
  // Each module keeps its own copy of the framework's globals.
  if (global() == &VN::LNotificationCenterManager::GetInstance()) return 14;
  // Only the module's own exports are found, not those of its dependencies.
  if (GetProcAddress(module, "CreateEventW") || GetLastError() != ERROR_PROC_NOT_FOUND) return 15;
  if (LoadLibraryW(u"C:\\TOOLS\\probemodule.DLL") != module || !FreeLibrary(module)) return 16;
  return 0;
}

}  // namespace

int wmain(int argc, WCHAR **argv) {
  std::u16string mode = argc > 1 ? argv[1] : u"";
  if (mode == u"exit-loaded") {
    if (int failed = CheckModule(LoadLibraryW(u"probemodule"))) return failed;
    ExitProcess(0xC0DE0001);
  }
  if (mode == u"free") {
    HMODULE module = LoadLibraryW(u"ProbeModule.dll");
    if (!module) return 10;
    if (!FreeLibrary(module)) return 17;
    return static_cast<int>(0xC0DE0002);
  }
  if (mode == u"find-export") return GetProcAddress(GetModuleHandleW(u"kernel32"), "IsWow64Process") ? 1 : 0;
  if (mode == u"load-avrt") return LoadLibraryW(u"avrt.dll") ? 1 : 0;
  return 2;
}
