// The debug switch applied: the UDP log's target from the line (received
// here on the loopback), then the console. Its own program: the first
// datagram fixes a process's target.
#include <gtest/gtest.h>

#include <windows.h>

#include <iostream>
#include <string>

#include "CommandLineSwitches.h"
#include "LoopbackReceiver.h"
#include "Utilities/Diagnostics/DebugConsole.h"

namespace PanelShell {
namespace {

TEST(PanelDebugSwitchTest, ThePortAndHostOfTheLineReceiveTheLogThenTheConsoleOpens) {
  LoopbackReceiver receiver;
  ApplyDebugConsoleSwitch(ParseDebugConsoleSwitch("Panel.exe -x:1 -debug_console:" + std::to_string(receiver.port()) +
                                                  ":127.0.0.1 -renderer_gdi"));
  VN::DebugConsole::DebugStream() << "panel log" << std::flush;
  EXPECT_EQ(receiver.Next(), "*** APPLICATION Launched on ");
  EXPECT_EQ(receiver.Next(), "127.0.0.1");
  EXPECT_EQ(receiver.Next(), "***\n");
  EXPECT_EQ(receiver.Next(), "panel log");

  EXPECT_EQ(&VN::DebugConsole::Output(), &VN::DebugConsole::DebugStream());
  ApplyDebugConsoleSwitch(ParseDebugConsoleSwitch("Panel.exe -DEBUG_CONSOLE:7"));
  EXPECT_EQ(&VN::DebugConsole::Output(), &VN::DebugConsole::DebugStream()) << "no effect";
  ApplyDebugConsoleSwitch(ParseDebugConsoleSwitch("Panel.exe -DEBUG_CONSOLE"));
  EXPECT_EQ(&VN::DebugConsole::Output(), &std::cerr);
}

}  // namespace
}  // namespace PanelShell
