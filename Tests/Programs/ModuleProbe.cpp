// A Windows program that loads ProbeModule.dll from its own folder. The
// first argument picks what it does:
//   exit-loaded   checks the module, then ExitProcess(0xC0DE0001) with it loaded
//   free          loads and frees the module, returns 0xC0DE0002
//   find-export   1 when kernel32 offers IsWow64Process, else 0
//   load-avrt     1 when avrt.dll loads, else 0
//   exit-writing  a thread stuck writing standard error into a full pipe
//                 (holding the stream's lock), then ExitProcess(0xC0DE0003)
// A failed check returns its own code from 10 up.
#include <windows.h>

#include <Notification/NotificationCenterManager.h>

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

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

// Standard error becomes a pipe that nobody reads, filled up; a thread then
// writes a line to it and stays inside the write, holding the stream's lock.
int ExitWhileWriting() {
  int ends[2];
  if (pipe(ends) != 0 || dup2(ends[1], STDERR_FILENO) < 0) return 18;
  fcntl(STDERR_FILENO, F_SETFL, O_NONBLOCK);
  char block[4096] = {};
  while (write(STDERR_FILENO, block, sizeof block) > 0) {
  }
  fcntl(STDERR_FILENO, F_SETFL, 0);
  HANDLE writer = CreateThread(
      nullptr, 0,
      [](LPVOID) -> DWORD {
        std::fprintf(stderr, "a trace line nobody reads\n");
        return 0;
      },
      nullptr, 0, nullptr);
  if (!writer) return 19;
  // Until the writer holds the lock (bounded: 20 s).
  for (int tries = 0; ftrylockfile(stderr) == 0; ++tries) {
    funlockfile(stderr);
    if (tries == 20000) return 20;
    Sleep(1);
  }
  ExitProcess(0xC0DE0003);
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
  if (mode == u"exit-writing") return ExitWhileWriting();
  if (mode == u"load-avrt") return LoadLibraryW(u"avrt.dll") ? 1 : 0;
  return 2;
}
