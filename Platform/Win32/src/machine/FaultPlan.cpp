/*
 * Keeps one process-wide list of planned call faults, guarded by g_faultPlanLock. Test code adds
 * entries with platform::FailCall or empties the list with ClearFaults. The machine's fault plan
 * file is appended once, on the first PlannedFault call, after any entries already present.
 * PlannedFault takes the first entry that matches, then either returns its error or blocks the
 * caller on two named events until another party releases it.
 */
#include <platform/FaultPlan.h>

#include <handleapi.h>
#include <synchapi.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include <machine/FaultPlanFile.h>

#include "MachineLink.h"

namespace {

std::mutex g_faultPlanLock;
std::vector<machine::CallFault> g_faults;

// The machine's plan joins this process's at the first consulting call.
void ReadMachinePlan() {
  // With no system root, there is no machine plan to read.
  std::string root = win32::MachineLink::Get().systemRoot();
  if (root.empty()) return;
  std::ifstream file(root + "/" + machine::kFaultPlanFile);
  if (!file) return;
  std::stringstream text;
  text << file.rdbuf();
  std::string error;
  auto plan = machine::ParseFaultPlan(text.str(), &error);
  if (!plan) {
    // A plan that fails to parse is reported and ignored as a whole.
    win32::Trace("fault plan", error.c_str());
    return;
  }
  g_faults.insert(g_faults.end(), plan->begin(), plan->end());
}

void Hold(const std::string &function) {
  // Both events are manual-reset and start unsignalled. Any creation failure is tolerated, and a
  // missing release event means the call does not wait.
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, machine::FaultHeldEventName(function).c_str());
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, machine::FaultReleaseEventName(function).c_str());
  if (held) SetEvent(held);
  // Waits with no timeout, so the call stays held until the release event is signalled.
  if (release) WaitForSingleObject(release, INFINITE);
  for (HANDLE event : {held, release})
    if (event) CloseHandle(event);
}

}  // namespace

namespace platform {

void FailCall(const char *function, DWORD error, const std::u16string &argumentContains, unsigned times,
              unsigned after) {
  std::lock_guard guard(g_faultPlanLock);
  machine::CallFault fault;
  fault.function = function;
  fault.error = error;
  fault.times = times;
  fault.after = after;
  fault.argumentContains = argumentContains;
  g_faults.push_back(fault);
}

void ClearFaults() {
  std::lock_guard guard(g_faultPlanLock);
  g_faults.clear();
}

}  // namespace platform

namespace win32 {

// Returns 0 when no fault applies. An entry matches when its function name is equal and its text
// occurs in the argument. While an entry's after count is positive, a match only decrements that
// count and returns 0.
DWORD PlannedFault(const char *function, const std::u16string &argument) {
  static std::once_flag machinePlan;
  std::call_once(machinePlan, [] {
    std::lock_guard guard(g_faultPlanLock);
    ReadMachinePlan();
  });
  bool hold = false;
  DWORD error = 0;
  {
    std::lock_guard guard(g_faultPlanLock);
    for (auto fault = g_faults.begin(); fault != g_faults.end(); ++fault) {
      if (fault->function != function || argument.find(fault->argumentContains) == std::u16string::npos) continue;
      if (fault->after > 0) {
        --fault->after;
        return 0;
      }
      hold = fault->hold;
      error = fault->error;
      // When times is 0, the entry never runs out. When it is positive, the entry is erased as its
      // count reaches zero. The erase invalidates the iterator, so the loop must break at once.
      if (fault->times > 0 && --fault->times == 0) g_faults.erase(fault);
      break;
    }
  }
  if (!hold) return error;
  // The hold happens after the lock is released, so other threads can still consult and change the
  // plan. A held call then returns 0.
  Hold(function);
  return 0;
}

}  // namespace win32
