// A pipe client that the pipe tests and the benchmark start inside a
// machine. After the program path:
//   exchange NAME COUNT   sends COUNT messages of varied sizes and checks that
//                         each comes back whole and unchanged
//   echo NAME             sends every message back until the pipe breaks
//   hold NAME             says "ready", then blocks in a read for ever
//   open NAME             opens the pipe for reading and writing once an
//                         instance listens, and exits with the open's error
// The exit code is 0 when all went as expected.
#include <windows.h>
#include <fileapi.h>
#include <namedpipeapi.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Words() {
  std::u16string line = GetCommandLineW();
  std::string narrow(line.begin() + static_cast<long>(line.find(u'"', 1) + 1), line.end());
  std::istringstream in(narrow);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

HANDLE Open(const std::string &name) {
  std::u16string wide(name.begin(), name.end());
  for (int attempt = 0; attempt < 100; ++attempt) {
    HANDLE pipe = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
      DWORD mode = PIPE_READMODE_MESSAGE;
      return SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr) ? pipe : INVALID_HANDLE_VALUE;
    }
    if (GetLastError() == ERROR_PIPE_BUSY)
      WaitNamedPipeW(wide.c_str(), 20000);
    else
      Sleep(50);
  }
  return INVALID_HANDLE_VALUE;
}

int Exchange(HANDLE pipe, int count) {
  const DWORD seed = GetCurrentProcessId();
  std::vector<uint8_t> reply(4096);
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> message(1 + (seed * 7 + i * 13) % 300, static_cast<uint8_t>(seed + i));
    DWORD done = 0;
    if (!WriteFile(pipe, message.data(), static_cast<DWORD>(message.size()), &done, nullptr) || done != message.size())
      return 10;
    if (!ReadFile(pipe, reply.data(), static_cast<DWORD>(reply.size()), &done, nullptr)) return 11;
    if (done != message.size() || !std::equal(message.begin(), message.end(), reply.begin())) return 12;
  }
  return 0;
}

int Echo(HANDLE pipe) {
  std::vector<uint8_t> message(4096);
  DWORD got = 0, sent = 0;
  while (ReadFile(pipe, message.data(), static_cast<DWORD>(message.size()), &got, nullptr))
    if (!WriteFile(pipe, message.data(), got, &sent, nullptr)) return 1;
  return GetLastError() == ERROR_BROKEN_PIPE ? 0 : 1;
}

int Hold(HANDLE pipe) {
  DWORD done = 0;
  char byte;
  if (!WriteFile(pipe, "ready", 5, &done, nullptr)) return 1;
  ReadFile(pipe, &byte, 1, &done, nullptr);
  return 3;
}

}  // namespace

// The open's error, 0 when it succeeds; a busy pipe is waited for.
int OpenOnce(const std::string &name) {
  std::u16string wide(name.begin(), name.end());
  for (;;) {
    HANDLE pipe = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
      CloseHandle(pipe);
      return 0;
    }
    if (GetLastError() != ERROR_PIPE_BUSY) return static_cast<int>(GetLastError());
    WaitNamedPipeW(wide.c_str(), 20000);
  }
}

int main() {
  std::vector<std::string> words = Words();
  if (words.size() < 2) return 2;
  if (words[0] == "open") ExitProcess(static_cast<UINT>(OpenOnce(words[1])));
  HANDLE pipe = Open(words[1]);
  if (pipe == INVALID_HANDLE_VALUE) return 4;
  int result = 2;
  if (words[0] == "exchange" && words.size() == 3) result = Exchange(pipe, std::stoi(words[2]));
  if (words[0] == "echo") result = Echo(pipe);
  if (words[0] == "hold") result = Hold(pipe);
  CloseHandle(pipe);
  ExitProcess(static_cast<UINT>(result));
}
