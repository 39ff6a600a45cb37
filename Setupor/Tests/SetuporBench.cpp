// A whole "/quiet" installation of the package in a machine, and its parts:
// the extraction of the payload's bytes (next to a raw copy of the same
// file on the host), a runtime-installer stand-in's run, the installer
// stand-in's run of the package's database, and the device monitor
// service's stop and start that an installation over a running package
// causes.
#include <benchmark/benchmark.h>

#include <windows.h>
#include <winsvc.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <machine/BenchMachine.h>
#include <machine/DrivePath.h>

namespace {

constexpr char16_t kSetupor[] = u"C:\\Users\\interactive\\Downloads\\Setupor.exe";
constexpr char16_t kMsiexec[] = u"C:\\Windows\\system32\\msiexec.exe";
constexpr char16_t kRuntime[] = u"C:\\Signed\\vcredist_x86.exe";
constexpr char16_t kDatabase[] = u"C:\\ProgramData\\ZARN\\Installers\\Tavra\\ZarnInstaller.msi";
constexpr char16_t kService[] = u"TavraPlugwatch";

// One machine with the package installed once by its bootstrapper; the
// benchmark process is its client.
struct Installed : machine::BenchMachine {
  Installed() {
    const std::string programs = ProgramFolder();
    Require(machine::InstallProgram(root(), programs + "/Setupor", kSetupor) &&
                machine::InstallProgram(root(), programs + "/Msiexec", kMsiexec) &&
                machine::InstallProgram(root(), programs + "/RuntimeInstaller", kRuntime) &&
                machine().AddTrust(kMsiexec).empty() && machine().AddTrust(kRuntime).empty(),
            "the bootstrapper's copy");
    Require(Run(std::u16string(u"\"") + kSetupor + u"\" /quiet") == 0, "the first installation");
  }
  // Runs a command line as the administrator and waits for its exit code.
  uint32_t Run(const std::u16string &commandLine) {
    auto process = machine().Run(commandLine, nullptr, machine::MachineUser::Administrator);
    auto code = process ? machine().WaitForExit(*process, std::chrono::minutes(2)) : std::nullopt;
    if (!code) std::abort();
    return *code;
  }
  // Polls the service's state (bounded): the wait is part of what is timed.
  bool WaitForService(DWORD state) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      auto status = machine().QueryService(kService);
      if (status && status->state == state) return true;
      std::this_thread::yield();
    }
    return false;
  }
};

Installed &Machine() {
  static Installed instance;
  return instance;
}

void WholeQuietInstallation(benchmark::State &state) {
  Installed &m = Machine();
  for (auto _ : state)
    if (m.Run(std::u16string(u"\"") + kSetupor + u"\" /quiet") != 0) state.SkipWithError("installation failed");
}

// A carried resource written to a file of the machine as the bootstrapper
// extracts it (CreateFileW, one WriteFile, CloseHandle): a runtime installer
// and the package's database, the largest.
void Extract(benchmark::State &state, const char16_t *resource) {
  Installed &m = Machine();
  std::ifstream in(machine::HostPathOf(m.root(), resource), std::ios::binary);
  const std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
  if (bytes.empty()) state.SkipWithError("no bytes");
  for (auto _ : state) {
    HANDLE file = CreateFileW(u"C:\\Users\\administrator\\AppData\\Local\\Temp\\extracted.bin",
                              GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (file == INVALID_HANDLE_VALUE ||
        !WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || !CloseHandle(file))
      state.SkipWithError("extraction failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

// The same file copied on the host.
void RawCopy(benchmark::State &state, const char16_t *resource) {
  Installed &m = Machine();
  const std::string from = machine::HostPathOf(m.root(), resource);
  const std::string to = m.root() + "/raw-copy.bin";
  for (auto _ : state) std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::filesystem::file_size(from)));
}

void RuntimeInstallerStandIn(benchmark::State &state) {
  Installed &m = Machine();
  for (auto _ : state)
    if (m.Run(std::u16string(u"\"") + kRuntime + u"\" /install /quiet") != 0) state.SkipWithError("run failed");
}

void InstallerStandIn(benchmark::State &state) {
  Installed &m = Machine();
  for (auto _ : state)
    if (m.Run(std::u16string(u"\"") + kMsiexec + u"\" /i \"" + kDatabase + u"\" /quiet") != 0)
      state.SkipWithError("installer failed");
}

void ServiceRestart(benchmark::State &state) {
  Installed &m = Machine();
  for (auto _ : state) {
    m.machine().ControlService(kService, SERVICE_CONTROL_STOP);
    if (!m.WaitForService(SERVICE_STOPPED) || m.machine().StartService(kService) != 0 ||
        !m.WaitForService(SERVICE_RUNNING))
      state.SkipWithError("restart failed");
  }
}

BENCHMARK(WholeQuietInstallation)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Extract, RuntimeInstaller, kRuntime)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(RawCopy, RuntimeInstaller, kRuntime)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(Extract, Database, kDatabase)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(RawCopy, Database, kDatabase)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(RuntimeInstallerStandIn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(InstallerStandIn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ServiceRestart)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
