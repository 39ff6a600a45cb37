// A Windows program that reports the command line it was given: it writes
// the line to standard error and exits with the CRC-32 of its UTF-16 code
// units, so that a test can compare the exact text. Its debugger output
// (Machine::DebugOutput) says where it runs: "session <n>, account <name>".
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "Crc32.h"

namespace {

void ReportSessionAndAccount() {
  DWORD session = 0;
  WCHAR account[64] = {};
  DWORD size = 64;
  std::string number = ProcessIdToSessionId(GetCurrentProcessId(), &session) ? std::to_string(session) : "?";
  std::u16string text = u"session " + std::u16string(number.begin(), number.end());
  text += u", account ";
  text += GetUserNameW(account, &size) ? account : u"?";
  text += u"\n";
  OutputDebugStringW(text.c_str());
}

}  // namespace

int wmain(int, WCHAR **) {
  std::u16string_view line = GetCommandLineW();
  for (char16_t unit : line) std::fputc(unit < 0x80 ? static_cast<char>(unit) : '?', stderr);
  std::fputc('\n', stderr);
  ReportSessionAndAccount();
  return static_cast<int>(Crc32OfUtf16(line));
}
