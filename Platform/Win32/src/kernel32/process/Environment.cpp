// The process's environment variables: the host environment of the process
// (UTF-8), seen as UTF-16 with names compared without ASCII case, as
// Windows compares them. The machine's system variables that the host
// environment lacks (the folders every Windows process sees) answer with
// their Windows values; ProgramFiles follows the program's bitness. One lock orders every read and change, since the
// host's getenv/setenv are not safe against each other.
#include <processenv.h>
#include <errhandlingapi.h>
#include <processthreadsapi.h>
#include <wow64apiset.h>
#include <winerror.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include <machine/Text.h>

extern char **environ;

namespace {

std::mutex environmentLock;

char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return Fold(x) == Fold(y);
         });
}

// The entry "NAME=value" whose name matches, under the lock.
const char *FindEntry(std::string_view name) {
  for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char *equals = std::strchr(*entry, '=');
    if (equals != nullptr && SameName(std::string_view(*entry, static_cast<size_t>(equals - *entry)), name))
      return *entry;
  }
  return nullptr;
}

// A 32-bit program on 64-bit Windows sees the (x86) folders, as WOW64
// gives them to it.
bool RunsUnderWow64() {
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

std::optional<std::u16string> SystemVariable(std::string_view name) {
  struct Variable {
    const char *name;
    const char16_t *value;
  };
  static constexpr Variable kFixed[] = {{"SystemDrive", u"C:"},
                                        {"SystemRoot", u"C:\\Windows"},
                                        {"windir", u"C:\\Windows"},
                                        {"ProgramData", u"C:\\ProgramData"},
                                        {"ALLUSERSPROFILE", u"C:\\ProgramData"}};
  for (const Variable &variable : kFixed)
    if (SameName(name, variable.name)) return variable.value;
  if (SameName(name, "ProgramFiles"))
    return RunsUnderWow64() ? u"C:\\Program Files (x86)" : u"C:\\Program Files";
  if (SameName(name, "CommonProgramFiles"))
    return RunsUnderWow64() ? u"C:\\Program Files (x86)\\Common Files" : u"C:\\Program Files\\Common Files";
  return std::nullopt;
}

std::optional<std::u16string> ValueOf(std::u16string_view name) {
  const std::string narrow = machine::ToUtf8(name);
  {
    std::lock_guard guard(environmentLock);
    if (const char *entry = FindEntry(narrow)) return machine::ToUtf16(std::strchr(entry, '=') + 1);
  }
  return SystemVariable(narrow);
}

// Copies text and its terminator when it fits: its length; otherwise the
// size it needs, terminator included, as the Win32 calls answer.
DWORD CopyOut(const std::u16string &text, LPWSTR buffer, DWORD size) {
  if (buffer == nullptr || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = u'\0';
  return static_cast<DWORD>(text.size());
}

}  // namespace

extern "C" {

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  std::optional<std::u16string> value = name != nullptr ? ValueOf(name) : std::nullopt;
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  return CopyOut(*value, buffer, size);
}

// A null value removes the variable; an existing one keeps its spelling.
BOOL WINAPI SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
  if (name == nullptr || *name == u'\0' || std::u16string_view(name).find(u'=') != std::u16string_view::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard guard(environmentLock);
  std::string narrow = machine::ToUtf8(name);
  if (const char *entry = FindEntry(narrow)) narrow.assign(entry, std::strchr(entry, '='));
  int result = value != nullptr ? setenv(narrow.c_str(), machine::ToUtf8(value).c_str(), 1) : unsetenv(narrow.c_str());
  if (result != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

// "NAME=value" entries, each ended by a zero, and one more zero at the end.
LPWCH WINAPI GetEnvironmentStringsW() {
  std::u16string block;
  {
    std::lock_guard guard(environmentLock);
    for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      block += machine::ToUtf16(*entry);
      block.push_back(u'\0');
    }
  }
  block.push_back(u'\0');
  auto *copy = new WCHAR[block.size()];
  std::copy(block.begin(), block.end(), copy);
  return copy;
}

BOOL WINAPI FreeEnvironmentStringsW(LPWCH block) {
  delete[] block;
  return TRUE;
}

// %NAME% becomes the variable's value; an unknown name or a lone % stays as
// written. The result counts the terminator.
DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size) {
  if (source == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string_view rest(source);
  std::u16string expanded;
  while (!rest.empty()) {
    size_t open = rest.find(u'%');
    size_t close = open == std::u16string_view::npos ? open : rest.find(u'%', open + 1);
    if (close == std::u16string_view::npos) {
      expanded += rest;
      break;
    }
    expanded += rest.substr(0, open);
    std::optional<std::u16string> value =
        close > open + 1 ? ValueOf(rest.substr(open + 1, close - open - 1)) : std::nullopt;
    if (value) {
      expanded += *value;
      rest.remove_prefix(close + 1);
    } else {
      // The second % may open the next name.
      expanded += rest.substr(open, close - open);
      rest.remove_prefix(close);
    }
  }
  if (destination != nullptr && size > expanded.size()) {
    std::copy(expanded.begin(), expanded.end(), destination);
    destination[expanded.size()] = u'\0';
  }
  return static_cast<DWORD>(expanded.size() + 1);
}
}
