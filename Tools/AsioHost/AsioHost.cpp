// The ASIO host tool: loads ASIO drivers the way an audio host does, to
// drive them from a script. Built as a 32-bit (AsioHost) and a 64-bit
// (AsioHost64) program, so each sees the ASIO driver list and the class
// registration of its own registry view.
//
//   AsioHost.exe                    lists the drivers of the view; creates
//                                   each and runs init, getErrorMessage and
//                                   getDriverName on it
//   AsioHost.exe <name> <line>...   creates the named driver and runs each
//                                   argument as a script line (AsioScript.h)
//   AsioHost.exe <name> @<file>     the same with the lines of a file
//   AsioHost.exe /load <module>     LoadLibraryW of a module, nothing else
//
// Any of these may start with "/log <file>": what is printed goes to that
// file too.
//
// Exit code: 0 when every driver asked for was created and every line was
// a call; 1 otherwise; /load exits with the loader's error (0 loaded).
#include <windows.h>
#include <corecrt_io.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "AsioScript.h"
#include "Report.h"
#include "SystemServices/RegistryLayout.h"
#include "Utilities/Storage/StringT.h"

namespace {

using namespace VN::RegistryLayout;
using AsioHost::Print;

std::string Narrow(const std::u16string &text) { return VN::StringW(text.c_str()).ToNarrow().GetChars(); }
std::u16string Wide(const std::string &text) { return VN::StringW(text.c_str()).GetChars(); }

struct DriverEntry {
  std::u16string name;
  std::u16string classIdText;
  std::u16string description;
};

std::u16string ReadText(HKEY key, const WCHAR *name) {
  WCHAR text[MAX_PATH + 1] = {};
  DWORD size = sizeof(text) - sizeof(WCHAR);
  DWORD type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  return text;
}

// The ASIO driver list of this program's view, in the registry's order.
std::vector<DriverEntry> ListDrivers() {
  std::vector<DriverEntry> drivers;
  HKEY list = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kAsioDriversPath, 0, KEY_READ, &list) != ERROR_SUCCESS) return drivers;
  WCHAR name[256];
  for (DWORD index = 0;; ++index) {
    DWORD length = 256;
    if (RegEnumKeyExW(list, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY entry = nullptr;
    if (RegOpenKeyExW(list, name, 0, KEY_QUERY_VALUE, &entry) != ERROR_SUCCESS) continue;
    drivers.push_back({name, ReadText(entry, kAsioClassIdValue), ReadText(entry, kAsioDescriptionValue)});
    RegCloseKey(entry);
  }
  RegCloseKey(list);
  return drivers;
}

// Creates the driver as a host does: the interface id is the class id.
IASIO *Create(const DriverEntry &driver) {
  CLSID classId{};
  if (CLSIDFromString(driver.classIdText.c_str(), &classId) != S_OK) {
    Print("  the class id \"%s\" is not a GUID\n", Narrow(driver.classIdText).c_str());
    return nullptr;
  }
  IASIO *asio = nullptr;
  const HRESULT hr =
      CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, classId, reinterpret_cast<void **>(&asio));
  Print("  CoCreateInstance(%s) -> 0x%08X\n", Narrow(driver.classIdText).c_str(), static_cast<unsigned>(hr));
  return SUCCEEDED(hr) ? asio : nullptr;
}

// Runs the lines on a new object of the driver, then releases it and lets
// COM unload the module; false when it was not created or a line failed.
bool Drive(const DriverEntry &driver, const std::vector<std::string> &lines) {
  Print("%s (%s)\n", Narrow(driver.name).c_str(), Narrow(driver.description).c_str());
  IASIO *asio = Create(driver);
  if (!asio) return false;
  AsioHost::AsioScript script(asio);
  bool ran = true;
  for (const std::string &line : lines) ran = script.Run(line) && ran;
  Print("  Release -> %u\n", static_cast<unsigned>(asio->Release()));
  CoFreeUnusedLibraries();
  return ran;
}

int Load(const std::u16string &module) {
  HMODULE loaded = LoadLibraryW(module.c_str());
  const DWORD error = loaded ? 0 : GetLastError();
  Print("LoadLibraryW(%s) -> %s (error %u)\n", Narrow(module).c_str(), loaded ? "loaded" : "null",
              static_cast<unsigned>(error));
  if (loaded) FreeLibrary(loaded);
  return static_cast<int>(error);
}

std::vector<std::string> ScriptLines(int argc, WCHAR **argv) {
  std::vector<std::string> lines;
  for (int i = 2; i < argc; ++i) {
    std::string argument = Narrow(argv[i]);
    if (argument.empty() || argument[0] != '@') {
      lines.push_back(argument);
      continue;
    }
    // A script file inside the machine, read through the platform's files.
    std::string text;
    int file = -1;
    if (_wsopen_s(&file, Wide(argument.substr(1)).c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO, 0) != 0) {
      Print("The script %s cannot be read.\n", argument.c_str() + 1);
      continue;
    }
    char chunk[4096];
    for (int read; (read = _read(file, chunk, sizeof(chunk))) > 0;) text.append(chunk, static_cast<size_t>(read));
    _close(file);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      start = end + 1;
    }
  }
  return lines;
}

// What the command line asks for, after a /log.
int Main(int argc, WCHAR **argv) {
  if (argc == 3 && std::u16string(argv[1]) == u"/load") return Load(argv[2]);
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::vector<DriverEntry> drivers = ListDrivers();
  Print("ASIO drivers of the %s view: %zu\n", wow64 ? "32-bit" : "64-bit", drivers.size());
  bool ok = true;
  if (argc < 2) {
    for (const DriverEntry &driver : drivers) ok = Drive(driver, {"init", "getErrorMessage", "getDriverName"}) && ok;
  } else {
    const std::u16string wanted(argv[1]);
    ok = false;
    for (const DriverEntry &driver : drivers)
      if (VN::StringW(driver.name.c_str()).Compare(VN::StringW(wanted.c_str()), false) == 0)
        ok = Drive(driver, ScriptLines(argc, argv));
    if (!ok) Print("No driver \"%s\" was driven to the end.\n", Narrow(wanted).c_str());
  }
  CoUninitialize();
  return ok ? 0 : 1;
}

}  // namespace

int wmain(int argc, WCHAR **argv) {
  if (argc >= 3 && std::u16string(argv[1]) == u"/log") {
    if (!AsioHost::OpenLog(argv[2])) std::printf("The log %s cannot be created.\n", Narrow(argv[2]).c_str());
    argv[2] = argv[0];
    argc -= 2;
    argv += 2;
  }
  const int result = Main(argc, argv);
  AsioHost::CloseLog();
  std::fflush(stdout);
  return result;
}
