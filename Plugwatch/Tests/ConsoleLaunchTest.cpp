// The launch into the console session, run by the launch probe program as
// the system (as the service runs) in a machine whose console session, logon
// process, Windows version, trust store and fault plan each case sets; the
// program it starts is the command-line probe, which reports its command
// line (exit code), session and account (debugger output).
#include <windows.h>

#include <gtest/gtest.h>

#include <machine/DrivePath.h>
#include <machine/MachineTest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Crc32.h"

namespace {

using machine::MachineUser;

constexpr char16_t kFolder[] = u"C:\\Program Files (x86)\\Zarn\\Tavra\\";
constexpr char16_t kEventPrefix[] = u"LaunchAppInActiveConsoleSessionElevated(): ";

std::u16string InFolder(const std::u16string &program) { return std::u16string(kFolder) + program; }

machine::CallFault Fail(const char *function, DWORD error) {
  machine::CallFault fault;
  fault.function = function;
  fault.error = error;
  fault.times = 0;
  return fault;
}

const std::u16string kTool = InFolder(u"Rebinder.exe");
const std::u16string kUntrustedTool = InFolder(u"Untrusted.exe");

std::u16string ToolLine(const std::u16string &tool) {
  return u"\"" + tool + u"\" /vid:35903 /pid:50135 /infpath:\"C:\\Tavra Drivers\\tavra.inf\"";
}

class ConsoleLaunchTest : public machine::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    if (HasFatalFailure()) return;
    InstallProgram("PlugwatchLaunchProbe", InFolder(u"PlugwatchLaunchProbe.exe"));
    InstallProgram("CommandLineProbe", kTool);
    InstallProgram("CommandLineProbe", kUntrustedTool);
    ASSERT_EQ(machine().AddTrust(kTool), "");
    // One byte more: the same program, but not the listed file.
    std::ofstream(machine::HostPathOf(root(), kUntrustedTool), std::ios::binary | std::ios::app).put('\0');
  }

  // The probe's GetActiveConsoleSession.
  bool ConsoleSessionActive() {
    return RunToExit(u"\"" + InFolder(u"PlugwatchLaunchProbe.exe") + u"\" session", MachineUser::System) == 1;
  }
  // The probe's LaunchAppInActiveConsoleSessionElevated of a tool.
  void LaunchTool(const std::u16string &tool) {
    EXPECT_EQ(RunToExit(u"\"" + InFolder(u"PlugwatchLaunchProbe.exe") + u"\" console " + tool + u"|" + ToolLine(tool),
                        MachineUser::System),
              0u);
  }

  // The process started with a tool's command line, if any (the launch
  // log's "start <pid> (parent <pid>): <command line>").
  std::optional<uint32_t> Started(const std::u16string &tool) {
    const std::u16string wide = u"): " + ToolLine(tool);
    const std::string tail(wide.begin(), wide.end());
    std::ifstream log(root() + "/Logs/launches.log");
    for (std::string line; std::getline(log, line);)
      if (line.rfind("start ", 0) == 0 && line.size() > tail.size() &&
          line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
        return static_cast<uint32_t>(std::stoul(line.substr(6)));
    return std::nullopt;
  }

  std::vector<std::u16string> LaunchEvents() {
    std::vector<std::u16string> texts;
    for (const machine::EventRecord &record : machine().EventLog())
      if (record.source == u"Tavra Plugwatch") texts.push_back(record.text);
    return texts;
  }

  std::string LaunchLog() {
    std::stringstream log;
    log << std::ifstream(root() + "/Logs/launches.log").rdbuf();
    return log.str();
  }
};

// None and session 0 on Vista or later hold no user desktop; before Vista
// session 0 is the console user's.
TEST_F(ConsoleLaunchTest, GetActiveConsoleSessionAsATable) {
  struct Case {
    const char *name;
    std::optional<uint32_t> session;  // none: no console session
    uint32_t osMajor;
    bool active;
  } cases[] = {
      {"none", std::nullopt, 10, false},
      {"session 0 on Vista or later", 0, 6, false},
      {"session 0 before Vista", 0, 5, true},
      {"session 1", 1, 10, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    machine::MachineConfig config;
    config.osMajor = c.osMajor;
    ASSERT_TRUE(machine().Configure(config));
    if (c.session) ASSERT_TRUE(machine().LogonSession(*c.session));
    else ASSERT_EQ(machine().LeaveConsole(), 0u);
    EXPECT_EQ(ConsoleSessionActive(), c.active);
  }
}

// Every refusal starts nothing and names its cause in one event (none when
// the console session has no logon process).
TEST_F(ConsoleLaunchTest, RefusalsAsATable) {
  struct Case {
    const char *name;
    std::optional<uint32_t> session;
    bool trusted;
    bool logonProcessEnded;
    std::vector<machine::CallFault> faults;
    std::u16string event;  // "": none
  } cases[] = {
      {"no console session", std::nullopt, true, false, {}, std::u16string(kEventPrefix) + u"no active session (0xFFFFFFFF)"},
      {"session 0 on Vista or later", 0, true, false, {}, std::u16string(kEventPrefix) + u"no active session (0x00000000)"},
      {"untrusted file", 1, false, false, {},
       std::u16string(kEventPrefix) + u"signature verification failed for file " + kUntrustedTool},
      {"no logon process in the console session", 2, true, true, {}, u""},
      {"OpenProcessToken failing", 1, true, false, {Fail("OpenProcessToken", ERROR_ACCESS_DENIED)},
       u"OpenProcessToken() failed, Error: 0x00000005 - Access is denied.\r\n"},
      {"DuplicateTokenEx failing", 1, true, false, {Fail("DuplicateTokenEx", ERROR_NOT_ENOUGH_MEMORY)},
       u"DuplicateTokenEx() failed, Error: 0x00000008 - Not enough memory resources are available to process this "
       u"command.\r\n"},
      {"WTSEnumerateProcessesW failing", 1, true, false, {Fail("WTSEnumerateProcessesW", ERROR_ACCESS_DENIED)},
       u"WTSEnumerateProcesses() failed, Error: 0x00000005 - Access is denied.\r\n"},
      {"CreateProcessAsUserW failing", 1, true, false, {Fail("CreateProcessAsUserW", ERROR_ACCESS_DENIED)},
       u"CreateProcessAsUser failed, Error: 0x00000005 - Access is denied.\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string &tool = c.trusted ? kTool : kUntrustedTool;
    const size_t eventsBefore = LaunchEvents().size();
    ASSERT_TRUE(machine().PlanFaults(c.faults));
    if (c.session) {
      std::optional<uint32_t> logon = machine().LogonSession(*c.session);
      ASSERT_TRUE(logon);
      if (c.logonProcessEnded) {
        ASSERT_TRUE(machine().Terminate(*logon, 0));
        ASSERT_TRUE(machine().WaitForExit(*logon, std::chrono::seconds(30)));
      }
    } else {
      ASSERT_EQ(machine().LeaveConsole(), 0u);
    }
    LaunchTool(tool);
    EXPECT_FALSE(Started(tool));
    std::vector<std::u16string> events = LaunchEvents();
    events.erase(events.begin(), events.begin() + static_cast<long>(eventsBefore));
    EXPECT_EQ(events, c.event.empty() ? std::vector<std::u16string>{} : std::vector<std::u16string>{c.event});
  }
}

// With a user at the console the tool runs there as the system, on the
// user's desktop, with the exact command line, and no event is logged.
TEST_F(ConsoleLaunchTest, StartsTheToolInTheConsoleSessionWithTheLogonProcessToken) {
  ASSERT_TRUE(machine().LogonSession(1));
  LaunchTool(kTool);
  std::optional<uint32_t> tool = Started(kTool);
  ASSERT_TRUE(tool);
  EXPECT_EQ(machine().WaitForExit(*tool, std::chrono::seconds(30)), Crc32OfUtf16(ToolLine(kTool)));
  EXPECT_EQ(machine().DebugOutput(*tool), "session 1, account SYSTEM\n");
  const std::string expected = "  " + std::to_string(*tool) +
                               " by CreateProcessAsUserW: session 1, account SYSTEM, desktop \"winsta0\\default\", "
                               "flags 0x00000030, application C:\\Program Files (x86)\\Zarn\\Tavra\\Rebinder.exe\n";
  EXPECT_NE(LaunchLog().find(expected), std::string::npos) << LaunchLog();
  EXPECT_EQ(LaunchEvents(), std::vector<std::u16string>{});
}

}  // namespace
