// ShellExecuteW: only the verb "open" on a web address has an association.
// The browser is started through xdg-open with an argument vector, never a
// command line, so no text of the address is ever interpreted by a shell.
#include <errhandlingapi.h>
#include <shellapi.h>
#include <winerror.h>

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

INT_PTR Execute(LPCWSTR verb, LPCWSTR file) {
  if (!file || !*file) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return SE_ERR_FNF;
  }
  if (!IsOpenVerb(verb) || !IsWebAddress(file)) {
    SetLastError(ERROR_NO_ASSOCIATION);
    return SE_ERR_NOASSOC;
  }
  if (!OpeningUrlsAllowed()) return kDone;
  if (!StartBrowser(ToUtf8(file))) {
    SetLastError(ERROR_NO_ASSOCIATION);
    return SE_ERR_NOASSOC;
  }
  return kDone;
}

}  // namespace

extern "C" HINSTANCE WINAPI ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                                          INT showCmd) {
  const INT_PTR result = Execute(operation, file);
  platform::AppendDebugOutput("ShellExecuteW " + Quoted(operation) + " " + Quoted(file) + " parameters " +
                              Quoted(parameters) + " directory " + Quoted(directory) + " show " +
                              std::to_string(showCmd) + " -> " + std::to_string(result) + "\n");
  return Result(result);
}
