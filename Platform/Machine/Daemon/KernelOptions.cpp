/*
 * Turns the machine config into the kernel host's clock, DPC and WDM settings, and finds the
 * streaming driver module.
 */
#include "KernelOptions.h"

#include <cstdlib>
#include <filesystem>

namespace machine {

namespace {

constexpr char kDriverVariable[] = "TAVRA_DRIVER_MODULE";
constexpr char kDriverFile[] = "StreamingDriver.so";

}  // namespace

std::pair<UCHAR, UCHAR> WdmVersionFor(uint32_t osMajor, uint32_t osMinor) {
  // Some traced results: 10.0 gives 6.3, 6.1 gives 6.1, 6.4 gives 6.3, 5.2 gives 1.0x30, 5.1 gives
  // 1.0x20, and anything older gives 1.0x10.
  if (osMajor > 6) return {6, 3};
  if (osMajor == 6) return {6, static_cast<UCHAR>(std::min<uint32_t>(osMinor, 3))};
  if (osMajor == 5 && osMinor >= 2) return {1, 0x30};
  if (osMajor == 5 && osMinor == 1) return {1, 0x20};
  return {1, 0x10};
}

Kernel::HostOptions KernelOptionsFor(const MachineConfig &config) {
  Kernel::HostOptions options;
  options.clock = config.kernelStepped ? Kernel::ClockMode::Stepped : Kernel::ClockMode::RealTime;
  options.dpc = config.kernelMultiCpu ? Kernel::DpcMode::MultiCpu : Kernel::DpcMode::Deterministic;
  std::tie(options.wdmMajor, options.wdmMinor) = WdmVersionFor(config.osMajor, config.osMinor);
  return options;
}

std::string DriverModulePath() {
  // An empty variable counts as unset and falls through to the executable's directory.
  if (const char *named = std::getenv(kDriverVariable); named != nullptr && *named != '\0') return named;
  std::error_code error;
  std::filesystem::path beside = std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / kDriverFile;
  // The error_code overloads keep this from throwing. A failed read of /proc/self/exe or a missing
  // file gives an empty path.
  return !error && std::filesystem::exists(beside, error) ? beside.string() : std::string();
}

}  // namespace machine
