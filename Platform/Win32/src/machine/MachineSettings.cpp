/*
 * Answers what the process knows of its machine, from the system root its link reports: the
 * configuration file read from it, and Windows paths of host files under its drive_c. The settings
 * and the program path are each worked out once under call_once and then reused.
 */
#include "MachineSettings.h"

#include <filesystem>
#include <mutex>

#include <machine/DrivePath.h>

#include "MachineLink.h"

namespace win32 {

const machine::MachineConfig &MachineSettings() {
  static std::once_flag once;
  static machine::MachineConfig config;
  std::call_once(once, [] {
    std::string root = MachineLink::Get().systemRoot();
    if (root.empty()) return;
    std::string error;
    std::optional<machine::MachineConfig> read = machine::ReadMachineConfig(root, &error);
    if (read)
      config = *read;
    else
      Trace("machine.json", error.c_str());
  });
  return config;
}

std::optional<std::u16string> WindowsPathOfHostFile(const std::string &hostPath) {
  std::string root = MachineLink::Get().systemRoot();
  if (root.empty()) return std::nullopt;
  std::error_code error;
  // Both paths are made canonical, so that links and relative parts resolve alike before
  // WindowsPathOfHost compares the file against the root.
  std::filesystem::path canonicalRoot = std::filesystem::weakly_canonical(root, error);
  std::filesystem::path canonicalFile = std::filesystem::weakly_canonical(hostPath, error);
  return machine::WindowsPathOfHost(canonicalRoot.string(), canonicalFile.string());
}

const std::optional<std::u16string> &ProgramPath() {
  static std::once_flag once;
  static std::optional<std::u16string> path;
  std::call_once(once, [] { path = WindowsPathOfHostFile("/proc/self/exe"); });
  return path;
}

}  // namespace win32
