// ShellExecuteW and ShellExecuteExW on one launch path. A web address opens
// in the desktop's browser through xdg-open with an argument vector, never a
// command line, so no text of the address is ever interpreted by a shell. A
// program, or a file whose extension has an "open" command in the registry,
// starts in the machine through CreateProcessW, so the daemon's launch log
// records it like any other start.
#include <errhandlingapi.h>
#include <fileapi.h>
#include <handleapi.h>
#include <libloaderapi.h>
#include <processthreadsapi.h>
#include <shellapi.h>
#include <sysinfoapi.h>
#include <winerror.h>
#include <winreg.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "DebugSink.h"
#include "crt/Utf.h"

extern char **environ;

namespace {

// Returned for a request that was carried out; like Windows, above 32.
constexpr INT_PTR kDone = 42;

HINSTANCE Result(INT_PTR code) { return reinterpret_cast<HINSTANCE>(code); }

std::string ToUtf8(LPCWSTR text) {
  if (!text) return {};
  size_t length = 0;
  while (text[length]) ++length;
  return crt::Utf16ToUtf8(text, length);
}

// Control characters are shown escaped, so that a request cannot forge lines
// of the debugger output.
std::string Quoted(LPCWSTR text) {
  if (!text) return "null";
  std::string quoted = "\"";
  for (unsigned char c : ToUtf8(text)) {
    if (c < 0x20 || c == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof(escaped), "\\x%02X", c);
      quoted += escaped;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

bool StartsWithNoCase(LPCWSTR text, const char *prefix) {
  for (; *prefix; ++prefix, ++text) {
    WCHAR c = *text;
    if (c >= u'A' && c <= u'Z') c = static_cast<WCHAR>(c + (u'a' - u'A'));
    if (c != static_cast<WCHAR>(*prefix)) return false;
  }
  return true;
}

// An http or https address with a host part and no white space or control
// characters (which no valid address contains).
bool IsWebAddress(LPCWSTR file) {
  size_t scheme;
  if (StartsWithNoCase(file, "http://"))
    scheme = 7;
  else if (StartsWithNoCase(file, "https://"))
    scheme = 8;
  else
    return false;
  if (file[scheme] == 0) return false;
  for (LPCWSTR p = file; *p; ++p) {
    if (*p <= 0x20 || *p == 0x7F) return false;
  }
  return true;
}

// "scheme:..." with a scheme of two or more characters (one is a drive
// letter): an address, which no file lookup applies to.
bool HasScheme(LPCWSTR file) {
  auto letter = [](WCHAR c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
  if (!letter(file[0])) return false;
  size_t length = 1;
  while (letter(file[length]) || (file[length] >= u'0' && file[length] <= u'9') || file[length] == u'+' ||
         file[length] == u'-' || file[length] == u'.')
    ++length;
  return length >= 2 && file[length] == u':';
}

bool IsOpenVerb(LPCWSTR verb) { return !verb || (StartsWithNoCase(verb, "open") && verb[4] == 0); }

bool OpeningUrlsAllowed() {
  const char *value = std::getenv("TAVRA_SHELL_OPEN_URLS");
  return value && std::strcmp(value, "1") == 0;
}

bool StartBrowser(const std::string &address) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The browser must not inherit the process's channels to the machine.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  char program[] = "xdg-open";
  std::string argument = address;
  char *argv[] = {program, argument.data(), nullptr};
  pid_t pid;
  const int error = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return false;
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

std::u16string Folder(const std::u16string &path) { return path.substr(0, path.find_last_of(u'\\') + 1); }

bool IsFile(const std::u16string &path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The file's full path: a path as given; a bare name (with ".exe" added when
// it has no extension) in the calling program's folder, then the system
// folder, then the Windows folder. Empty when there is none.
std::u16string Locate(const std::u16string &file) {
  if (file.find_first_of(u"\\/:") != std::u16string::npos) return IsFile(file) ? file : std::u16string();
  WCHAR buffer[MAX_PATH + 1] = {};
  std::u16string folders[3];
  if (DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH + 1); length > 0 && length <= MAX_PATH)
    folders[0] = Folder(std::u16string(buffer, length));
  if (UINT length = GetSystemDirectoryW(buffer, MAX_PATH + 1); length > 0 && length <= MAX_PATH)
    folders[1] = std::u16string(buffer, length) + u"\\";
  if (UINT length = GetWindowsDirectoryW(buffer, MAX_PATH + 1); length > 0 && length <= MAX_PATH)
    folders[2] = std::u16string(buffer, length) + u"\\";
  const bool hasExtension = file.find(u'.') != std::u16string::npos;
  for (const std::u16string &folder : folders) {
    if (folder.empty()) continue;
    if (IsFile(folder + file)) return folder + file;
    if (!hasExtension && IsFile(folder + file + u".exe")) return folder + file + u".exe";
  }
  return {};
}

std::u16string Extension(const std::u16string &path) {
  size_t dot = path.find_last_of(u'.');
  return dot == std::u16string::npos || dot < path.find_last_of(u'\\') + 1 ? std::u16string() : path.substr(dot);
}

bool IsProgram(const std::u16string &path) {
  std::u16string extension = Extension(path);
  for (char16_t &c : extension)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
  return extension == u".exe" || extension == u".com";
}

// The default value of a key under HKEY_CLASSES_ROOT, empty when none.
std::u16string ClassText(const std::u16string &path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
  WCHAR text[1024] = {};
  DWORD type = 0, size = sizeof(text) - sizeof(WCHAR);
  LSTATUS status = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) ? std::u16string(text) : std::u16string();
}

// The command line that opens the file: a program itself, else its
// extension's "open" command with "%1" (or "%L") the file's path; the
// parameters follow. Empty when the file has no association.
std::u16string OpenCommand(const std::u16string &path, LPCWSTR parameters) {
  std::u16string command;
  if (IsProgram(path)) {
    command = u"\"" + path + u"\"";
  } else {
    std::u16string extension = Extension(path);
    std::u16string progId = extension.empty() ? std::u16string() : ClassText(extension);
    command = progId.empty() ? std::u16string() : ClassText(progId + u"\\shell\\open\\command");
    if (command.empty()) return {};
    bool placed = false;
    for (const char16_t *mark : {u"%1", u"%L", u"%l"})
      for (size_t at; (at = command.find(mark)) != std::u16string::npos; placed = true) command.replace(at, 2, path);
    if (!placed) command += u" \"" + path + u"\"";
  }
  if (parameters && *parameters) command += u" " + std::u16string(parameters);
  return command;
}

// ShellExecute's code for a start that failed with the Win32 error.
INT_PTR CodeOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return SE_ERR_FNF;
    case ERROR_PATH_NOT_FOUND: return SE_ERR_PNF;
    case ERROR_ACCESS_DENIED: return SE_ERR_ACCESSDENIED;
    case ERROR_NO_ASSOCIATION: return SE_ERR_NOASSOC;
    default: return SE_ERR_OOM;
  }
}

INT_PTR Fail(DWORD error) {
  SetLastError(error);
  return CodeOf(error);
}

struct Request {
  LPCWSTR verb, file, parameters, directory;
  int show;
  HANDLE *process;  // receives the started process's handle; null: closed
};

INT_PTR Execute(const Request &request) {
  if (!request.file || !*request.file) return Fail(ERROR_FILE_NOT_FOUND);
  if (!IsOpenVerb(request.verb)) return Fail(ERROR_NO_ASSOCIATION);
  if (IsWebAddress(request.file)) {
    if (OpeningUrlsAllowed() && !StartBrowser(ToUtf8(request.file))) return Fail(ERROR_NO_ASSOCIATION);
    return kDone;
  }
  if (HasScheme(request.file)) return Fail(ERROR_NO_ASSOCIATION);  // only web addresses have a handler
  const std::u16string path = Locate(request.file);
  if (path.empty()) return Fail(ERROR_FILE_NOT_FOUND);
  std::u16string command = OpenCommand(path, request.parameters);
  if (command.empty()) return Fail(ERROR_NO_ASSOCIATION);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(request.show);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, request.directory, &startup,
                      &started))
    return Fail(GetLastError());
  CloseHandle(started.hThread);
  if (request.process)
    *request.process = started.hProcess;
  else
    CloseHandle(started.hProcess);
  return kDone;
}

std::string Record(const char *call, const Request &request, INT_PTR result) {
  return std::string(call) + " " + Quoted(request.verb) + " " + Quoted(request.file) + " parameters " +
         Quoted(request.parameters) + " directory " + Quoted(request.directory) + " show " +
         std::to_string(request.show) + " -> " + std::to_string(result) + "\n";
}

}  // namespace

extern "C" {

HINSTANCE WINAPI ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                               INT showCmd) {
  const Request request{operation, file, parameters, directory, showCmd, nullptr};
  const INT_PTR result = Execute(request);
  platform::AppendDebugOutput(Record("ShellExecuteW", request, result));
  return Result(result);
}

BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW *info) {
  if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->hProcess = nullptr;
  const Request request{info->lpVerb,      info->lpFile, info->lpParameters, info->lpDirectory, info->nShow,
                        (info->fMask & SEE_MASK_NOCLOSEPROCESS) ? &info->hProcess : nullptr};
  const INT_PTR result = Execute(request);
  platform::AppendDebugOutput(Record("ShellExecuteExW", request, result));
  info->hInstApp = Result(result);
  return result > 32;
}
}
