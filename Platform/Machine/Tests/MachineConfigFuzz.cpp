// libFuzzer entry for machine.json's reader: any text is a configuration or
// a one-line reason, and a configuration written back reads as the same one.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <machine/MachineConfig.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string error;
  const auto config = machine::ParseMachineConfig(std::string_view(reinterpret_cast<const char *>(data), size), &error);
  if (!config) {
    if (error.empty() || error.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  const std::string written = machine::ToJson(*config);
  const auto again = machine::ParseMachineConfig(written, &error);
  if (!again || machine::ToJson(*again) != written) std::abort();
  return 0;
}
