// The framework's diagnostics sink: debug streams to the debugger in pieces,
// the UDP log with its launch line (received here on the loopback), and the
// debug console. One test: the UDP target is fixed for the process by its
// first datagram.
#include <gtest/gtest.h>

#include <windows.h>
#include <platform/DebugOutput.h>

#include <string>
#include <vector>

#include "LoopbackReceiver.h"
#include "Utilities/Diagnostics/DebugConsole.h"

namespace {

using VN::DebugConsole;

TEST(DiagnosticsTest, DebuggerThenUdpLogThenConsole) {
  platform::TakeDebugOutput();
  DebugConsole::DebugStream() << "value " << 42 << std::endl;
  DebugConsole::WideDebugStream() << L"wide \u00e9 " << 7 << std::endl;
  EXPECT_EQ(platform::TakeDebugOutput(), "value 42\nwide \xC3\xA9 7\n");

  LoopbackReceiver receiver;
  DebugConsole::SetTarget("127.0.0.1", receiver.port());
  DebugConsole::DebugStream() << std::string(2000, 'x') << std::flush;
  EXPECT_EQ(receiver.Next(), "*** APPLICATION Launched on ");
  EXPECT_EQ(receiver.Next(), "127.0.0.1");
  EXPECT_EQ(receiver.Next(), "***\n");
  EXPECT_EQ(receiver.Next(), std::string(1023, 'x')) << "pieces of at most 1023 characters";
  EXPECT_EQ(receiver.Next(), std::string(977, 'x'));
  DebugConsole::WideDebugStream() << L"\u00e9t\u00e9" << std::flush;
  EXPECT_EQ(receiver.Next(), "\xC3\xA9t\xC3\xA9") << "wide text travels as UTF-8";
  // Characters outside the basic plane are two UTF-16 units each: one unit
  // and 511 of them fill a piece, and no pair is split.
  DebugConsole::WideDebugStream() << L"x" << std::wstring(1000, L'\U0001F3B8') << std::flush;
  std::string guitars;
  for (int i = 0; i < 511; ++i) guitars += "\xF0\x9F\x8E\xB8";
  EXPECT_EQ(receiver.Next(), "x" + guitars) << "pieces of at most 1023 UTF-16 units";
  EXPECT_EQ(receiver.Next(), guitars.substr(0, 489 * 4));
  DebugConsole::SetTarget(nullptr, receiver.port() + 1);
  DebugConsole::DebugStream() << "still here" << std::flush;
  EXPECT_EQ(receiver.Next(), "still here") << "the first datagram fixed the target";

  EXPECT_EQ(&DebugConsole::Output(), &DebugConsole::DebugStream());
  DebugConsole::Open();
  EXPECT_EQ(&DebugConsole::Output(), &std::cerr);
  EXPECT_EQ(&DebugConsole::WideOutput(), &std::wcerr);
  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info));
  EXPECT_EQ(info.dwSize.Y, 500);
}

}  // namespace
