/*
 * Sets up and takes down the machine of each test. SetUp makes the root, writes the boot config
 * when there is one, boots a daemon the test owns and joins this process to it. TearDown runs in
 * the opposite order: it dumps the recorder, detaches, then ends the daemon, and only then reads
 * the race reports and removes the root. The helpers take programs from the test binary's folder
 * and run them to their exit.
 */
#include <machine/MachineTest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <unistd.h>

#include <win32/machine.h>

#include "machine/TempFolder.h"

namespace machine {

// /proc/self/exe links to the running executable, so its parent is the folder the build put the
// test in.
std::string ProgramFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

void MachineTest::SetUp() {
  const std::string folder = machine::MakeTempFolder("tvm-");
  // A failed ASSERT leaves SetUp at once. root_ then stays empty, so TearDown neither reads
  // reports nor removes anything, and booted() is false.
  ASSERT_FALSE(folder.empty());
  root_ = folder;
  // The config is written before Boot because the daemon reads it only at boot.
  if (std::optional<MachineConfig> config = BootConfig()) {
    ASSERT_TRUE(WriteMachineConfig(root_, *config));
  }
  std::string error;
  machine_ = Machine::Boot(root_, Machine::Lifetime::OwnedByCaller, &error);
  ASSERT_NE(machine_, nullptr) << error;
  ASSERT_TRUE(TavraAttachMachine(root_.c_str()));
}

void MachineTest::TearDown() {
  if (machine_ && HasFailure())
    std::cout << "---- flight recorder of " << root_ << " ----\n" << machine_->FlightRecorder() << "----\n";
  // Detach while the machine still exists. Resetting machine_ ends the owned daemon, which must
  // happen before its reports are read.
  TavraDetachMachine();
  machine_.reset();
  // The daemon has ended: its reports, and its programs', are complete.
  if (!root_.empty()) {
    const std::string reports = SanitizerReports(root_);
    if (!reports.empty()) ADD_FAILURE() << "the machine's processes reported races:\n" << reports;
  }
  // The error_code overload does not throw, so a root that cannot be removed is left behind
  // silently.
  std::error_code ignored;
  if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
}

void MachineTest::InstallProgram(const std::string &program, const std::u16string &windowsPath) {
  ASSERT_TRUE(machine_->Install(ProgramFolder() + "/" + program, windowsPath)) << program;
}

uint32_t MachineTest::RunToExit(const std::u16string &commandLine, MachineUser user,
                               std::chrono::milliseconds bound) {
  uint32_t error = 0;
  std::optional<uint32_t> pid = machine_->Run(commandLine, &error, user);
  EXPECT_TRUE(pid) << "error " << error;
  if (!pid) return 0;
  std::optional<uint32_t> code = machine_->WaitForExit(*pid, bound);
  EXPECT_TRUE(code) << "the program did not end in time";
  return code.value_or(0);
}

std::string CommandOutput(const std::string &commandLine) {
  std::string output;
  // " 2>&1" merges stderr into the pipe. fgets returns chunks of at most 511 chars, so long lines
  // still arrive whole, piece by piece.
  FILE *pipe = popen((commandLine + " 2>&1").c_str(), "r");
  char buffer[512];
  while (pipe && fgets(buffer, sizeof(buffer), pipe)) output += buffer;
  if (pipe) pclose(pipe);
  return output;
}

}  // namespace machine
