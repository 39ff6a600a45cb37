// The machine's log of real-time scheduling, Logs/scheduling.log under the
// system root: one line when the daemon's kernel starts its clock and DPC
// threads, and one each time a program's thread changes what it asks of the
// scheduler (time-critical priority, the "Pro Audio" task), saying what the
// thread runs as on the host and, when it stays ordinary, why.
#pragma once

#include <fstream>
#include <string>

namespace machine {

inline std::string SchedulingLogFile(const std::string &systemRoot) { return systemRoot + "/Logs/scheduling.log"; }

inline void AppendSchedulingLog(const std::string &systemRoot, const std::string &line) {
  std::ofstream(SchedulingLogFile(systemRoot), std::ios::app) << line << '\n';
}

}  // namespace machine
