// A Windows program that the registry tests start inside a machine, built
// once as a 32-bit and once as a 64-bit program (RegistryProbe64). Keys are
// under HKEY_LOCAL_MACHINE in the program's own view. The first word picks
// what it does; results come back as the exit code:
//   set KEY NAME N          creates KEY and sets NAME to the REG_DWORD N
//   get KEY NAME            exits with the REG_DWORD NAME (0xEEEE0000 | error when unreadable)
//   delete-value KEY NAME   deletes the value
//   create KEY              creates KEY (every missing level)
//   delete-key KEY          deletes KEY
//   watch-close KEY EVENT   watches KEY for EVENT, then closes the key
//   watch-thread KEY EVENT  a thread opens KEY, watches it and ends; then sleeps
//   wow64                   exits with IsWow64Process's answer
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr DWORD kUnreadable = 0xEEEE0000;

std::vector<std::u16string> Arguments() {
  std::u16string line = GetCommandLineW();
  size_t start = line[0] == u'"' ? line.find(u'"', 1) + 1 : line.find(u' ');
  std::vector<std::u16string> words;
  std::u16string word;
  for (size_t i = start; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == u' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += line[i];
    }
  }
  return words;
}

DWORD Number(const std::u16string &text) {
  return static_cast<DWORD>(std::strtoul(std::string(text.begin(), text.end()).c_str(), nullptr, 0));
}

HANDLE HandleOf(const std::u16string &text) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(Number(text))); }

HKEY Create(const std::u16string &path) {
  HKEY key = nullptr;
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  return key;
}

DWORD WINAPI WatchThenEnd(LPVOID argument) {
  const auto &args = *static_cast<const std::vector<std::u16string> *>(argument);
  HKEY key = Create(args.at(1));
  return key ? static_cast<DWORD>(
                   RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, HandleOf(args.at(2)), TRUE))
             : 1u;
}

DWORD Run(const std::vector<std::u16string> &args) {
  const std::u16string &command = args.at(0);
  if (command == u"wow64") {
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) ? static_cast<DWORD>(wow64) : kUnreadable;
  }
  if (command == u"delete-key") return static_cast<DWORD>(RegDeleteKeyW(HKEY_LOCAL_MACHINE, args.at(1).c_str()));
  if (command == u"watch-thread") {
    HANDLE thread =
        CreateThread(nullptr, 0, WatchThenEnd, const_cast<std::vector<std::u16string> *>(&args), 0, nullptr);
    DWORD code = 1;
    if (!thread || WaitForSingleObject(thread, 20000) != WAIT_OBJECT_0 || !GetExitCodeThread(thread, &code) ||
        code != 0)
      return 1;
    Sleep(INFINITE);
  }
  HKEY key = Create(args.at(1));
  if (!key) return kUnreadable;
  LONG result = 0;
  if (command == u"set") {
    DWORD value = Number(args.at(3));
    result = RegSetValueExW(key, args.at(2).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), 4);
  } else if (command == u"get") {
    DWORD value = 0, type = 0, size = sizeof(value);
    result = RegQueryValueExW(key, args.at(2).c_str(), nullptr, &type, reinterpret_cast<BYTE *>(&value), &size);
    if (result == 0 && type == REG_DWORD)
      result = static_cast<LONG>(value);
    else
      result = static_cast<LONG>(kUnreadable | static_cast<DWORD>(result));
  } else if (command == u"delete-value") {
    result = RegDeleteValueW(key, args.at(2).c_str());
  } else if (command == u"watch-close") {
    result = RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, HandleOf(args.at(2)), TRUE);
  }
  RegCloseKey(key);
  return static_cast<DWORD>(result);
}

}  // namespace

int main() {
  std::vector<std::u16string> args = Arguments();
  ExitProcess(args.empty() ? 2u : Run(args));
}
