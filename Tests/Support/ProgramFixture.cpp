/*
 * Installs the probe program after the base machine setup, and starts processes from the test with
 * inheritable handles. Finish waits a bounded time and returns the exit code. HandleText writes a
 * handle's value as decimal UTF-16 text, and ReadHostFile reads a whole host file.
 */
#include "ProgramFixture.h"

#include <fstream>
#include <sstream>
#include <string>

void ProgramFixture::SetUp() {
  MachineTest::SetUp();
  // A fatal failure in the base setup leaves nothing to install into.
  if (HasFatalFailure()) return;
  InstallProgram("MachineProbe", kProbe);
}

PROCESS_INFORMATION ProgramFixture::Start(const std::u16string &commandLine) {
  // CreateProcessW may write into the command-line buffer, so it gets a writable copy.
  std::u16string line = commandLine;
  PROCESS_INFORMATION process{};
  EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, nullptr, &process))
      << "error " << GetLastError();
  return process;
}

PROCESS_INFORMATION ProgramFixture::StartProbe(const std::u16string &arguments) {
  return Start(u"\"" + std::u16string(kProbe) + u"\" " + arguments);
}

DWORD ProgramFixture::Finish(PROCESS_INFORMATION &process) {
  // A failed wait is still only reported, so a running process then reads as STILL_ACTIVE.
  EXPECT_EQ(WaitForSingleObject(process.hProcess, machine::kWaitBoundMs), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &code));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

std::u16string HandleText(HANDLE handle) {
  std::string text = std::to_string(reinterpret_cast<uintptr_t>(handle));
  return std::u16string(text.begin(), text.end());
}

std::string ReadHostFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
