// The machine of a benchmark program, as MachineTest is a test's: a fresh
// root in a temporary folder, a booted daemon, this process joined to it,
// stopped and removed when the benchmark ends. A benchmark has no test to
// fail, so a set-up step that fails ends the run with its name (Require).
// Header-only; the benchmark links Win32.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <machine/Machine.h>
#include <win32/machine.h>

#include "machine/TempFolder.h"

namespace machine {

class BenchMachine {
 public:
  // Host file and Windows path of each program to install.
  explicit BenchMachine(const std::vector<std::pair<std::string, std::u16string>> &programs = {}) {
    const std::string folder = machine::MakeTempFolder("tbm-");
    Require(!folder.empty(), "the machine's root");
    root_ = folder;
    std::string error;
    machine_ = Machine::Boot(root_, Machine::Lifetime::OwnedByCaller, &error);
    if (!machine_) std::fprintf(stderr, "%s\n", error.c_str());
    Require(machine_ != nullptr, "the boot");
    Require(TavraAttachMachine(root_.c_str()), "joining the machine");
    for (const auto &[file, path] : programs) machine_->Install(file, path);
  }
  ~BenchMachine() {
    TavraDetachMachine();
    machine_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  BenchMachine(const BenchMachine &) = delete;
  BenchMachine &operator=(const BenchMachine &) = delete;

  Machine &machine() { return *machine_; }
  const std::string &root() const { return root_; }

  // The folder of the running benchmark (where the build puts programs).
  static std::string ProgramFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  }
  // Copies a program built beside the benchmark into the machine.
  void Install(const std::string &program, const std::u16string &windowsPath) {
    Require(machine_->Install(ProgramFolder() + "/" + program, windowsPath), program.c_str());
  }
  // Starts a service and polls (bounded) until it reports RUNNING.
  void StartService(const std::u16string &name) {
    constexpr uint32_t kRunning = 4;  // SERVICE_RUNNING
    bool running = machine_->StartService(name) == 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (running && std::chrono::steady_clock::now() < deadline) {
      auto status = machine_->QueryService(name);
      if (status && status->state == kRunning) return;
      std::this_thread::yield();
    }
    Require(false, "the service's start");
  }
  // Ends the run, naming the step, unless `ok`.
  static void Require(bool ok, const char *step) {
    if (ok) return;
    std::fprintf(stderr, "the benchmark's machine: %s failed\n", step);
    std::abort();
  }

 private:
  std::string root_;
  std::unique_ptr<Machine> machine_;
};

}  // namespace machine
