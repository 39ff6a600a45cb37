// libFuzzer entry for the machine's fault plan reader: any text is a plan or
// a reason, and a plan written back reads as the same plan.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <machine/FaultPlanFile.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string error;
  const auto plan = machine::ParseFaultPlan(std::string_view(reinterpret_cast<const char *>(data), size), &error);
  if (!plan) {
    if (error.empty()) std::abort();
    return 0;
  }
  const std::string written = machine::FormatFaultPlan(*plan);
  const auto again = machine::ParseFaultPlan(written, &error);
  if (!again || machine::FormatFaultPlan(*again) != written) std::abort();
  return 0;
}
