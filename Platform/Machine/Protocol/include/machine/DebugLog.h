// Where the debugger output of the programs in a machine goes: one file per
// process, Logs/debug/<process id>.log under the system root, appended to
// by the process's OutputDebugString calls and read by the Machine API and
// emhost. A process id the machine reuses continues the file.
#pragma once

#include <cstdint>
#include <string>

namespace machine {

inline std::string DebugLogFolder(const std::string &systemRoot) { return systemRoot + "/Logs/debug"; }

inline std::string DebugLogFile(const std::string &systemRoot, uint32_t processId) {
  return DebugLogFolder(systemRoot) + "/" + std::to_string(processId) + ".log";
}

}  // namespace machine
