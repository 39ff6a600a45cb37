// Programs started through the machine: exact command lines, 32-bit exit
// codes, refusal of ambiguous command lines, the environment and current
// directory a child starts with.
#include "ProgramFixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Crc32.h"

namespace {

// The path holds a space, so a command line that starts it has to quote it; the refusal cases
// below leave the quotes out.
constexpr const char16_t *kSpacedPath = u"C:\\Program Files\\X\\prog.exe";

class ProcessTest : public ProgramFixture {
 protected:
  // The probe is installed only when the base setup had no fatal failure, because without it the
  // machine cannot be used.
  void SetUp() override {
    ProgramFixture::SetUp();
    if (!HasFatalFailure()) InstallProgram("CommandLineProbe", kSpacedPath);
  }
};

// The probe exits with the CRC-32 of the UTF-16 command line it received. An equal code shows that
// the line arrived unchanged, with its doubled spaces, escaped quote, trailing space and non-ASCII
// characters.
TEST_F(ProcessTest, ChildSeesExactlyItsCommandLine) {
  const std::u16string lines[] = {
      u"\"C:\\Program Files\\X\\prog.exe\" "
      u"DeviceID=\"DeviceID0403020100008C3F0000C3D7ADFBCADE00000000000000000000000000000001\"",
      u"\"C:\\Program Files\\X\\prog.exe\"",
      u"\"C:\\Program Files\\X\\prog.exe\"  two  spaces \"quoted \\\" tail\" \u00fc\u20ac ",
  };
  for (const std::u16string &line : lines) {
    PROCESS_INFORMATION child = Start(line);
    EXPECT_EQ(Finish(child), Crc32OfUtf16(line));
  }
}

// The program comes from the application name, while the first word of the command line names a
// different file; the CRC shows the child gets the line as given and not rewritten with the path.
TEST_F(ProcessTest, ApplicationNameRunsTheProgramAndTheCommandLineStaysAsGiven) {
  std::u16string line = u"prog.exe with args";
  PROCESS_INFORMATION child{};
  // CreateProcessW takes a writable buffer for the command line, so the line is passed through a
  // mutable string.
  ASSERT_TRUE(CreateProcessW(kSpacedPath, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &child));
  EXPECT_EQ(Finish(child), Crc32OfUtf16(line));
}

// -1 has to come back as 0xFFFFFFFF and 300 as 300, which shows that all 32 bits survive and are
// not cut to 8. A crash ends with the access-violation status 0xC0000005.
TEST_F(ProcessTest, ExitCodesAreThirtyTwoBit) {
  struct Case {
    const char16_t *arguments;
    DWORD exitCode;
  } cases[] = {
      {u"exit 0", 0}, {u"exit -1", 0xFFFFFFFF}, {u"exit 300", 300}, {u"exit -2", 0xFFFFFFFE}, {u"crash", 0xC0000005},
  };
  for (const Case &c : cases) {
    PROCESS_INFORMATION child = StartProbe(c.arguments);
    // The trace shows the first five characters of the probe's arguments.
    EXPECT_EQ(Finish(child), c.exitCode) << std::string(c.arguments, c.arguments + 5);
  }
}

// A ThreadSanitizer build's daemon hands its report log to every program it
// starts: a program that races, or takes two critical sections in opposite
// orders, leaves its report under Logs, where the fixture's teardown fails
// the test with it (here taken and removed first).
TEST_F(ProcessTest, AThreadFaultInAProgramOfTheMachineIsReportedToTheTest) {
  if (!machine::SanitizerReportsInLogs()) GTEST_SKIP() << "races are reported in ThreadSanitizer builds";
  const struct {
    const char16_t *probe;
    const char *report;
  } cases[] = {
      {u"race", "WARNING: ThreadSanitizer: data race"},
      {u"lock-order", "WARNING: ThreadSanitizer: lock-order-inversion (potential deadlock)"},
  };
  // Reports are files in Logs whose names start with the log prefix's file name and a dot; this is
  // what the loop below removes after each case.
  const std::string prefix = std::filesystem::path(machine::SanitizerLogPrefix(root())).filename().string() + ".";
  for (const auto &c : cases) {
    // Each case starts with no reports, and the removal at the end of the previous case is what
    // keeps that true.
    EXPECT_TRUE(machine::SanitizerReports(root()).empty());
    PROCESS_INFORMATION child = StartProbe(c.probe);
    Finish(child);
    const std::string reports = machine::SanitizerReports(root());
    EXPECT_NE(reports.find(c.report), std::string::npos) << reports;
    for (const auto &file : std::filesystem::directory_iterator(root() + "/Logs"))
      if (file.path().filename().string().rfind(prefix, 0) == 0) std::filesystem::remove(file.path());
  }
}

// The probe is given the inheritable event's handle as text. Waiting on that event shows the probe
// is running before its exit code is read.
TEST_F(ProcessTest, RunningProcessReportsStillActiveAndItsMainThreadEndsWithIt) {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE shared = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
  PROCESS_INFORMATION child = StartProbe(u"hold-mutex Global\\m " + HandleText(shared));
  ASSERT_EQ(WaitForSingleObject(shared, machine::kWaitBoundMs), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(child.hProcess, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  // A wait with timeout 0 timing out means the main thread is still alive.
  EXPECT_EQ(WaitForSingleObject(child.hThread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(TerminateProcess(child.hProcess, 77));
  // Ending the process also ends its main thread, whose exit code becomes the 77 passed to
  // TerminateProcess.
  EXPECT_EQ(WaitForSingleObject(child.hThread, machine::kWaitBoundMs), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(child.hThread, &code));
  EXPECT_EQ(code, 77u);
  // Terminating a process that has already ended fails with ERROR_ACCESS_DENIED.
  EXPECT_FALSE(TerminateProcess(child.hProcess, 78)) << "already ended";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Finish(child), 77u);
  CloseHandle(shared);
  CloseHandle(ready);
}

TEST_F(ProcessTest, ChildrenOutliveTheirParentAndKeepItsId) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE ready = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
  // The parent probe starts a child that holds Global\kept and is handed the event; the parent is
  // terminated only after that event is set.
  PROCESS_INFORMATION parent = StartProbe(u"spawn hold-mutex Global\\kept " + HandleText(ready));
  ASSERT_EQ(WaitForSingleObject(ready, machine::kWaitBoundMs), WAIT_OBJECT_0);
  ASSERT_TRUE(TerminateProcess(parent.hProcess, 5));
  EXPECT_EQ(Finish(parent), 5u);

  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\kept");
  EXPECT_NE(mutex, nullptr) << "the child still holds its mutex";
  // The mutex still exists and cannot be taken at once, so the orphaned child is still running and
  // holding it.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  bool listed = false;
  // The ended parent keeps this process as its parent. Any entry whose parentId is the parent's id
  // is the orphan, and listed takes the running flag of the last such entry.
  for (const machine::ProcessInfo &process : machine().Processes()) {
    if (process.processId == parent.dwProcessId) {
      EXPECT_EQ(process.parentId, GetCurrentProcessId());
    }
    if (process.parentId == parent.dwProcessId) listed = process.running;
  }
  EXPECT_TRUE(listed) << "the orphan is listed, running, with its parent's id";
  CloseHandle(mutex);
  CloseHandle(ready);
}

TEST_F(ProcessTest, UnquotedCommandLineWithSpacesIsRefusedAndLogged) {
  struct Case {
    const char16_t *applicationName;
    const char16_t *commandLine;
    DWORD error;
  } cases[] = {
      {nullptr, u"C:\\Program Files\\X\\prog.exe arg", ERROR_INVALID_PARAMETER},
      {nullptr, u"\"C:\\Program Files\\X\\missing.exe\" arg", ERROR_FILE_NOT_FOUND},
      {nullptr, u"\"C:\\Program Files\\X\\prog.exe", ERROR_INVALID_PARAMETER},
      {u"C:\\..\\escape.exe", u"x", ERROR_FILE_NOT_FOUND},
  };
  for (const Case &c : cases) {
    // Copied into a mutable string, because CreateProcessW takes a writable command line.
    std::u16string line = c.commandLine;
    PROCESS_INFORMATION child{};
    EXPECT_FALSE(
        CreateProcessW(c.applicationName, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &child));
    EXPECT_EQ(GetLastError(), c.error);
  }
  std::stringstream log;
  // The whole launch log is read, but only the refusal of the first case is looked for in it.
  log << std::ifstream(root() + "/Logs/launches.log").rdbuf();
  EXPECT_NE(
      log.str().find("refused (unquoted program path with spaces, not searched): C:\\Program Files\\X\\prog.exe arg"),
      std::string::npos)
      << log.str();
}

// WinExec answers above 31 for a start and below 32 for every refusal, the
// daemon's ERROR_INVALID_PARAMETER included; the show state is logged.
TEST_F(ProcessTest, WinExecStartsQuotedPathsAndAnswersRefusalsBelowThirtyTwo) {
  struct Case {
    const char *commandLine;
    // Any other value is the exact code WinExec must return for a refusal.
    UINT result;  // 0: a start (above 31)
  } cases[] = {
      {"\"C:\\Program Files\\X\\prog.exe\" /winexec", 0},
      {"C:\\Program Files\\X\\prog.exe /unquoted", ERROR_FILE_NOT_FOUND},
      {"\"C:\\Program Files\\X\\missing.exe\"", ERROR_FILE_NOT_FOUND},
      {"", ERROR_FILE_NOT_FOUND},
  };
  for (const Case &c : cases) {
    UINT result = WinExec(c.commandLine, SW_SHOWNORMAL);
    if (c.result == 0)
      EXPECT_GT(result, 31u) << c.commandLine;
    else
      EXPECT_EQ(result, c.result) << c.commandLine;
  }
  // A null command line is refused with ERROR_FILE_NOT_FOUND, the same code as an empty one.
  EXPECT_EQ(WinExec(nullptr, SW_SHOW), static_cast<UINT>(ERROR_FILE_NOT_FOUND));
  // The started probe exits on its own; its line is in the log before the start returns.
  std::stringstream log;
  log << std::ifstream(root() + "/Logs/launches.log").rdbuf();
  // show 1 is the SW_SHOWNORMAL passed to WinExec for the first case.
  EXPECT_NE(log.str().find(", show 1): \"C:\\Program Files\\X\\prog.exe\" /winexec\n"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("refused (unquoted program path with spaces, not searched): "
                           "C:\\Program Files\\X\\prog.exe /unquoted\n"),
            std::string::npos);
}

TEST_F(ProcessTest, ChildStartsWithTheParentsEnvironmentAndDirectoryUnlessGivenOthers) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"PROBE_GREETING", u"hello"));
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Work", nullptr));
  ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Work"));
  WCHAR current[MAX_PATH];
  // "C:\Work" is 7 characters, and the return value does not count the terminator; a 7-character
  // buffer is too short, so the call returns 8, the size needed.
  ASSERT_EQ(GetCurrentDirectoryW(MAX_PATH, current), 7u);
  EXPECT_EQ(std::u16string(current), u"C:\\Work");
  EXPECT_EQ(GetCurrentDirectoryW(7, current), 8u) << "too short: the size with the terminator";

  // Each environment block ends in two NULs. kWide is passed with CREATE_UNICODE_ENVIRONMENT and
  // kEightBit with flags 0, so kEightBit is read as 8-bit text. kWithout has no PROBE_GREETING.
  static const char16_t kWide[] = u"PROBE_GREETING=other\0OTHER=1\0";
  static const char kEightBit[] = "PROBE_GREETING=eight\0";
  static const char16_t kWithout[] = u"OTHER=1\0";
  // For each case the probe checks the variable or directory named in its arguments and exits with
  // 0 when the check holds. expect-env without a value is run only with kWithout, the block that
  // lacks the variable.
  struct Case {
    const char16_t *arguments;
    const void *environment;
    DWORD flags;
    const char16_t *directory;
  } cases[] = {
      {u"expect-env PROBE_GREETING hello", nullptr, 0, nullptr},
      {u"expect-dir C:\\Work", nullptr, 0, nullptr},
      {u"expect-env PROBE_GREETING other", kWide, CREATE_UNICODE_ENVIRONMENT, nullptr},
      {u"expect-env PROBE_GREETING eight", kEightBit, 0, nullptr},
      {u"expect-env PROBE_GREETING", kWithout, CREATE_UNICODE_ENVIRONMENT, nullptr},
      {u"expect-dir C:\\Tools", nullptr, 0, u"C:\\Tools"},
      {u"expect-dir C:\\Work", kWithout, CREATE_UNICODE_ENVIRONMENT, nullptr},
  };
  for (const Case &c : cases) {
    std::u16string line = u"\"C:\\Tools\\MachineProbe.exe\" " + std::u16string(c.arguments);
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, c.flags,
                               const_cast<void *>(c.environment), c.directory, nullptr, &child))
        << GetLastError();
    EXPECT_EQ(Finish(child), 0u) << std::string(line.begin(), line.end());
  }

  // A directory that does not exist and one that is a file both make CreateProcessW fail with
  // ERROR_DIRECTORY.
  for (const char16_t *directory : {u"C:\\Missing", u"C:\\Tools\\MachineProbe.exe"}) {
    std::u16string line = u"\"C:\\Tools\\MachineProbe.exe\" exit 0";
    PROCESS_INFORMATION child{};
    EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, directory, nullptr, &child));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  }
  // SetCurrentDirectoryW reports the same missing directory as ERROR_FILE_NOT_FOUND, not as
  // ERROR_DIRECTORY.
  EXPECT_FALSE(SetCurrentDirectoryW(u"C:\\Missing"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // The directory and the variable are put back, so later tests do not start in C:\Work or inherit
  // PROBE_GREETING.
  EXPECT_TRUE(SetCurrentDirectoryW(u"C:\\"));
  SetEnvironmentVariableW(u"PROBE_GREETING", nullptr);
}

}  // namespace
