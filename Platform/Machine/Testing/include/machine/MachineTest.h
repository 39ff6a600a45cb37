// The fixture of every test that needs a machine: a fresh system root in a
// short temporary folder, a booted daemon, this test process joined to it,
// and on failure the flight recorder's dump in the test's output. A race
// report from the daemon or its programs (ThreadSanitizer builds) fails the
// test, with the report's text. The root is removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <machine/Machine.h>
#include <machine/WaitUntil.h>

namespace machine {

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  Machine &machine() { return *machine_; }
  // False when the boot failed (the test has failed already).
  bool booted() const { return machine_ != nullptr; }
  const std::string &root() const { return root_; }

  // Copies a program built beside the test into the machine at windowsPath.
  void InstallProgram(const std::string &program, const std::u16string &windowsPath);
  // Runs a program by its command line (as the given user) and waits
  // (bounded) for its exit code; a start or wait that fails is a test
  // failure and gives 0. A program that runs for a set time on the
  // real-time kernel gives a bound of its own: a busy host runs the
  // kernel's time late.
  uint32_t RunToExit(const std::u16string &commandLine, MachineUser user = MachineUser::Default,
                     std::chrono::milliseconds bound = kWaitBound);

  // The machine.json the machine boots with, for what is read only at boot
  // (a machine booted as 32-bit Windows); none: the daemon's defaults.
  virtual std::optional<MachineConfig> BootConfig() const { return std::nullopt; }

 private:
  std::string root_;
  std::unique_ptr<Machine> machine_;
};

// The folder of the running test program (where the build puts programs).
std::string ProgramFolder();

// Runs a host command line and returns what it printed (stdout and stderr).
std::string CommandOutput(const std::string &commandLine);

}  // namespace machine
