// The fault plan of the kernel-streaming stand-in: a test makes the n-th
// property request of a given set and id fail with a given status, or
// answers it with given bytes, instead of the object's handler. It covers
// what a real driver cannot be made to show (a device that reports a stream
// running, a failing read, an oversized answer). A request is matched only
// once the stand-in has admitted it (its set, id, direction and sizes), so
// what the handler would have been given is what the plan replaces.
#pragma once

#include <cstdint>
#include <vector>

#include <wdm.h>

namespace Kernel::Ks {

struct PropertyFault {
  GUID set;
  ULONG id = 0;
  ULONG flags = 0;  // KSPROPERTY_TYPE_GET or _SET; 0 matches either
  ULONG after = 0;  // matching requests that go through first
  ULONG times = 1;  // matching requests it applies to then; 0 for every one
  // Not success: the request fails with it. Success: the answer's bytes,
  // cut to the caller's data buffer, complete the request.
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  std::vector<uint8_t> answer;
};

// Replaces the plan (an empty one clears it). Requests of every filter and
// pin the stand-in serves consult it.
void PlanPropertyFaults(std::vector<PropertyFault> plan);

}  // namespace Kernel::Ks
