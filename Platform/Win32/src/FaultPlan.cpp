/*
 * Keeps a mutex-guarded list of planned call failures. FailCall adds one, ClearFaults drops them
 * all, and PlannedFault returns the error of the first entry whose function matches and whose
 * argument contains the given text.
 */
#include <platform/FaultPlan.h>

#include <mutex>
#include <vector>

namespace {

struct Fault {
  std::string function;
  DWORD error;
  std::u16string argumentContains;
  unsigned left;
};

std::mutex g_lock;
std::vector<Fault> g_faults;

}  // namespace

namespace platform {

void FailCall(const char *function, DWORD error, const std::u16string &argumentContains, unsigned times) {
  std::lock_guard guard(g_lock);
  g_faults.push_back({function, error, argumentContains, times});
}

void ClearFaults() {
  std::lock_guard guard(g_lock);
  g_faults.clear();
}

}  // namespace platform

namespace win32 {

DWORD PlannedFault(const char *function, const std::u16string &argument) {
  std::lock_guard guard(g_lock);
  for (auto fault = g_faults.begin(); fault != g_faults.end(); ++fault) {
    if (fault->function != function || argument.find(fault->argumentContains) == std::u16string::npos) continue;
    DWORD error = fault->error;
    // Each match uses up one count. With times 2, the first two matching calls get the error and
    // the third gets 0.
    if (--fault->left == 0) g_faults.erase(fault);
    return error;
  }
  return 0;
}

}  // namespace win32
