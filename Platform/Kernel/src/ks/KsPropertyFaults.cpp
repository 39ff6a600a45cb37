// The property fault plan: a list consulted in order by every admitted
// property request; the first rule that matches counts the request down.
#include <kernel/PropertyFaults.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "KsObjects.h"

namespace Kernel::Ks {

namespace {

std::mutex g_lock;
std::vector<PropertyFault> g_plan;

}  // namespace

void PlanPropertyFaults(std::vector<PropertyFault> plan) {
  std::lock_guard guard(g_lock);
  g_plan = std::move(plan);
}

bool PlannedPropertyAnswer(const KSPROPERTY &request, PVOID data, ULONG dataLength, NTSTATUS &status,
                           ULONG_PTR &information) {
  std::lock_guard guard(g_lock);
  ULONG direction = request.Flags & (KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET);
  for (auto fault = g_plan.begin(); fault != g_plan.end(); ++fault) {
    if (fault->set != request.Set || fault->id != request.Id || (fault->flags != 0 && fault->flags != direction))
      continue;
    if (fault->after > 0) {
      --fault->after;
      return false;
    }
    status = fault->status;
    information = 0;
    if (NT_SUCCESS(status) && data != nullptr) {
      information = std::min<size_t>(fault->answer.size(), dataLength);
      std::memcpy(data, fault->answer.data(), information);
    }
    if (fault->times > 0 && --fault->times == 0) g_plan.erase(fault);
    return true;
  }
  return false;
}

}  // namespace Kernel::Ks
