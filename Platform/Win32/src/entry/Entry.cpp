// The start of every Windows program of the package: the program defines
// wmain or wWinMain, as on Windows, and links this library (win32_entry).
// Arguments and the command tail come from the program's Windows command
// line, and the result leaves through ExitProcess so that all 32 bits of it
// reach the machine and the loaded modules see their detach.
#include <windows.h>
#include <libloaderapi.h>

#include <platform/CommandLine.h>

#include <cstdio>
#include <string>
#include <vector>

int wmain(int argc, WCHAR **argv) __attribute__((weak));
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandTail, int show) __attribute__((weak));

extern "C" void __cxa_finalize(void *dso);
extern "C" void *__dso_handle;

namespace {

// SW_SHOWDEFAULT: no caller here hands a show state through STARTUPINFO.
constexpr int kShowDefault = 10;

int RunProgram() {
  std::u16string line = GetCommandLineW();
  if (wWinMain) {
    std::u16string tail(platform::CommandTail(line));
    return wWinMain(GetModuleHandleW(nullptr), nullptr, tail.data(), kShowDefault);
  }
  std::vector<std::u16string> arguments = platform::SplitCommandLine(line);
  std::vector<WCHAR *> argv;
  for (std::u16string &argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return wmain(static_cast<int>(arguments.size()), argv.data());
}

}  // namespace

int main() {
  if (!wmain && !wWinMain) {
    std::fputs("win32_entry: the program defines neither wmain nor wWinMain\n", stderr);
    ExitProcess(ERROR_BAD_EXE_FORMAT);
  }
  int result = RunProgram();
  // As the C runtime's exit does: the program's own atexit functions and
  // static destructors run first, then ExitProcess ends the other threads
  // and detaches the modules.
  __cxa_finalize(&__dso_handle);
  ExitProcess(static_cast<UINT>(result));
}
