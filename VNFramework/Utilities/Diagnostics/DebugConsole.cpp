#include "Utilities/Diagnostics/DebugConsole.h"

#include <consoleapi.h>

#include <cstdio>
#include <iostream>

#include "Utilities/Diagnostics/UdpLogSender.h"
#include "Utilities/Storage/StringT.h"

namespace VN {

namespace {

// The destination, kept apart from the console object and never destroyed:
// the streams' buffers send their last text while the object is destroyed.
struct DebugTarget {
  std::string host;
  int port = -1;
};

DebugTarget &Target() {
  static DebugTarget *target = new DebugTarget;
  return *target;
}

// wchar_t text (UTF-32 here) as UTF-16; units that are no character become
// U+FFFD.
std::u16string Utf16Of(const std::wstring &text) {
  std::u16string out;
  out.reserve(text.size());
  for (wchar_t unit : text) {
    auto c = static_cast<char32_t>(unit);
    if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
  }
  return out;
}

// Made when the program starts, as the sink must exist before any output.
[[maybe_unused]] const bool made = (DebugConsole::DebugStream(), true);

}  // namespace

void DeliverDebugText(const std::string &text) {
  const DebugTarget &target = Target();
  if (target.port <= 0)
    OutputDebugStringA(text.c_str());
  else
    SendUdpLog(target.host, target.port, text);
}

void DeliverDebugText(const std::wstring &text) {
  const DebugTarget &target = Target();
  std::u16string wide = Utf16Of(text);
  if (target.port <= 0)
    OutputDebugStringW(wide.c_str());
  else
    SendUdpLog(target.host, target.port, StringT<WCHAR, char>(wide.c_str()).ToNarrow().GetChars());
}

DebugConsole &DebugConsole::Instance() {
  static DebugConsole console;
  return console;
}

void DebugConsole::SetTarget(const char *host, LONG port) {
  if (host) Target().host = host;
  Target().port = port;
}

// The process's standard files are its terminal already; the console makes
// them unbuffered and the output pointers lead to standard error.
void DebugConsole::Open() {
  AllocConsole();
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(output, &info)) {
    info.dwSize.Y = 500;
    SetConsoleScreenBufferSize(output, info.dwSize);
  }
  for (FILE *file : {stdout, stdin, stderr}) std::setvbuf(file, nullptr, _IONBF, 0);
  std::ios::sync_with_stdio(true);
  DebugConsole &console = Instance();
  console.m_output = &std::cerr;
  console.m_wideOutput = &std::wcerr;
}

}  // namespace VN
