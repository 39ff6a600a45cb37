// A small Windows program that the machine tests start inside a machine. The
// first word after the program path picks what it does:
//   set-event H...          sets each listed event handle, in order
//   hold-mutex NAME READY   takes the named mutex, sets READY, sleeps
//   exit N                  ExitProcess(N), N signed decimal
//   crash                   dies on an access violation
//   churn SEED              creates, waits on and holds objects until killed
//   echo PING PONG          sets PONG after each wake by PING, until killed;
//                           exits 3 once PONG is no longer a handle
//   spawn ARGS...           starts itself with ARGS (handles inherited), sleeps
//   expect-env NAME [VALUE] exits 0 when the variable has that value (or,
//                           without VALUE, is not set), else 1
//   expect-dir PATH         exits 0 when the current directory is PATH, else 1
//   race                    two threads write one variable unordered (a data
//                           race that ThreadSanitizer builds report)
//   lock-order              two threads, one after the other, take two
//                           critical sections in opposite orders (a potential
//                           deadlock that ThreadSanitizer builds report)
#include <windows.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

HANDLE HandleOf(const std::string &text) {
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(text.c_str(), nullptr, 0)));
}

std::u16string Wide(const std::string &text) { return std::u16string(text.begin(), text.end()); }

int SetEvents(const std::vector<std::string> &args) {
  for (size_t i = 1; i < args.size(); ++i)
    if (!SetEvent(HandleOf(args[i]))) return 1;
  return 0;
}

int HoldMutex(const std::vector<std::string> &args) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, Wide(args.at(1)).c_str());
  if (!mutex || GetLastError() != 0 || !SetEvent(HandleOf(args.at(2)))) return 1;
  Sleep(INFINITE);
  return 0;
}

// Named objects from a small pool so that processes meet on them; waits are
// short so that a kill can land anywhere.
int Churn(const std::vector<std::string> &args) {
  std::mt19937 random(static_cast<uint32_t>(std::strtoul(args.at(1).c_str(), nullptr, 0)));
  std::vector<HANDLE> held;
  for (;;) {
    std::u16string name = u"Global\\churn" + Wide(std::to_string(random() % 4));
    switch (random() % 5) {
      case 0:
        held.push_back(CreateEventW(nullptr, random() % 2, FALSE, name.c_str()));
        break;
      case 1: {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, (name + u"m").c_str());
        if (WaitForSingleObject(mutex, 5) == WAIT_TIMEOUT) {
          CloseHandle(mutex);
          break;
        }
        held.push_back(mutex);
        break;
      }
      case 2:
        held.push_back(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        if (WaitForMultipleObjects(static_cast<DWORD>(std::min<size_t>(held.size(), 8)), held.data(), FALSE, 1) ==
            WAIT_FAILED)
          return 1;
        break;
      case 3:
        held.push_back(CreateThread(
            nullptr, 0, [](LPVOID) -> DWORD { return 7; }, nullptr, 0, nullptr));
        break;
      default:
        if (!held.empty()) {
          CloseHandle(held.back());
          held.pop_back();
        }
    }
    if (held.size() > 32) {
      for (HANDLE handle : held) CloseHandle(handle);
      held.clear();
    }
  }
}

int Spawn(const std::vector<std::string> &args) {
  std::u16string self = GetCommandLineW();
  std::u16string line = self.substr(0, self.find(u'"', 1) + 1);
  for (size_t i = 1; i < args.size(); ++i) line += u" " + Wide(args[i]);
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, nullptr, &child)) return 1;
  Sleep(INFINITE);
  return 0;
}

int Echo(const std::vector<std::string> &args) {
  HANDLE ping = HandleOf(args.at(1)), pong = HandleOf(args.at(2));
  while (WaitForSingleObject(ping, INFINITE) == WAIT_OBJECT_0)
    if (!SetEvent(pong)) return GetLastError() == ERROR_INVALID_HANDLE ? 3 : 1;
  return 1;
}

int ExpectEnvironment(const std::vector<std::string> &args) {
  WCHAR value[256];
  DWORD length = GetEnvironmentVariableW(Wide(args.at(1)).c_str(), value, 256);
  if (args.size() < 3) return length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND ? 0 : 1;
  return length < 256 && std::u16string(value, length) == Wide(args[2]) ? 0 : 1;
}

int ExpectDirectory(const std::vector<std::string> &args) {
  WCHAR path[MAX_PATH];
  DWORD length = GetCurrentDirectoryW(MAX_PATH, path);
  return length < MAX_PATH && std::u16string(path, length) == Wide(args.at(1)) ? 0 : 1;
}

// Neither write is ordered before the other: the second thread starts from
// the main thread, which never saw the first one's write.
int Race() {
  static int shared = 0;
  std::thread first([] { shared = 1; });
  std::thread second([] { shared = 2; });
  first.join();
  second.join();
  return shared == 0 ? 1 : 0;
}

// Never deadlocks (the second thread starts once the first has ended), but
// the two orders together could: the critical sections tell ThreadSanitizer
// what they are, so it reports the inversion.
int LockOrder() {
  CRITICAL_SECTION first, second;
  InitializeCriticalSection(&first);
  InitializeCriticalSection(&second);
  auto inOrder = [](CRITICAL_SECTION *outer, CRITICAL_SECTION *inner) {
    EnterCriticalSection(outer);
    EnterCriticalSection(inner);
    LeaveCriticalSection(inner);
    LeaveCriticalSection(outer);
  };
  std::thread(inOrder, &first, &second).join();
  std::thread(inOrder, &second, &first).join();
  DeleteCriticalSection(&second);
  DeleteCriticalSection(&first);
  return 0;
}

}  // namespace

int wmain(int argc, WCHAR **argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i], argv[i] + std::char_traits<char16_t>::length(argv[i]));
  if (args.empty()) return 2;
  if (args[0] == "set-event") return SetEvents(args);
  if (args[0] == "hold-mutex") return HoldMutex(args);
  if (args[0] == "exit") ExitProcess(static_cast<UINT>(std::strtol(args.at(1).c_str(), nullptr, 0)));
  if (args[0] == "crash") {
    // The default action, also in sanitizer builds that catch the signal.
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
  }
  if (args[0] == "churn") return Churn(args);
  if (args[0] == "echo") return Echo(args);
  if (args[0] == "spawn") return Spawn(args);
  if (args[0] == "expect-env") return ExpectEnvironment(args);
  if (args[0] == "expect-dir") return ExpectDirectory(args);
  if (args[0] == "race") return Race();
  if (args[0] == "lock-order") return LockOrder();
  return 2;
}
