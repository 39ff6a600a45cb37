// A machine for a benchmark program: booted on first use in a temporary root
// with the given programs installed, this process joined to it, stopped and
// removed when the program exits. Header-only; the benchmark links Win32.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <machine/Machine.h>
#include <win32/machine.h>

namespace machine {

class BenchMachine {
 public:
  // Host file and Windows path of each program to install.
  explicit BenchMachine(const std::vector<std::pair<std::string, std::u16string>> &programs) {
    char pattern[] = "/tmp/tbm-XXXXXX";
    root_ = mkdtemp(pattern);
    std::string error;
    machine_ = Machine::Boot(root_, Machine::Lifetime::OwnedByCaller, &error);
    if (!machine_ || !TavraAttachMachine(root_.c_str())) std::abort();
    for (const auto &[file, path] : programs) machine_->Install(file, path);
  }
  ~BenchMachine() {
    TavraDetachMachine();
    machine_.reset();
    std::filesystem::remove_all(root_);
  }
  BenchMachine(const BenchMachine &) = delete;
  BenchMachine &operator=(const BenchMachine &) = delete;

  // For benchmarks that plug devices or script them.
  Machine &machine() { return *machine_; }

 private:
  std::string root_;
  std::unique_ptr<Machine> machine_;
};

}  // namespace machine
