// The process's current directory: where relative Windows paths start. A
// program the machine starts begins in the directory its parent gave or had
// (TAVRA_CURRENT_DIRECTORY, set by the daemon); any other process in "C:\".
#include <processenv.h>
#include <errhandlingapi.h>
#include <winerror.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>

#include <sys/stat.h>

#include <machine/Text.h>

#include "FilePath.h"

namespace {

std::mutex directoryLock;

std::u16string &Current() {
  static std::u16string current = [] {
    const char *given = std::getenv("TAVRA_CURRENT_DIRECTORY");
    return std::u16string(given && *given ? machine::ToUtf16(given) : u"C:\\");
  }();
  return current;
}

}  // namespace

namespace win32 {

std::u16string CurrentDirectory() {
  std::lock_guard guard(directoryLock);
  return Current();
}

uint32_t ResolveDirectory(std::u16string_view windowsPath, std::u16string &canonical) {
  machine::DrivePath path = ResolveFilePath(windowsPath);
  if (path.error != 0) return path.error;
  if (!path.Exists()) return path.MissingError();
  struct stat info {};
  if (stat(path.hostPath.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return ERROR_DIRECTORY;
  canonical = path.windowsPath;
  return 0;
}

}  // namespace win32

extern "C" {

// The length without the terminator, or the size needed with it when the
// buffer is short.
DWORD WINAPI GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
  std::u16string current = win32::CurrentDirectory();
  if (size <= current.size() || !buffer) return static_cast<DWORD>(current.size() + 1);
  std::copy(current.begin(), current.end(), buffer);
  buffer[current.size()] = u'\0';
  return static_cast<DWORD>(current.size());
}

BOOL WINAPI SetCurrentDirectoryW(LPCWSTR pathName) {
  std::u16string canonical;
  uint32_t error = pathName && *pathName ? win32::ResolveDirectory(pathName, canonical) : ERROR_INVALID_PARAMETER;
  if (error != 0) {
    SetLastError(error);
    return FALSE;
  }
  std::lock_guard guard(directoryLock);
  Current() = canonical;
  return TRUE;
}
}
