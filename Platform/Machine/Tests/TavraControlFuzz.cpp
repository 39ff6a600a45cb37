// libFuzzer entry for the TavraControl request the daemon takes from any
// tool: whatever arrives is a command or a refusal with a one-line reason,
// and an accepted command encodes to a request that decodes to the same
// command.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <machine/TavraControl.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  machine::TavraCommand command;
  std::string why;
  if (uint32_t error = machine::DecodeTavraControl(data, size, command, why)) {
    if (why.empty() || why.find('\n') != std::string::npos || !(command == machine::TavraCommand{})) std::abort();
    return 0;
  }
  const std::vector<uint8_t> encoded = machine::EncodeTavraControl(command);
  machine::TavraCommand again;
  if (machine::DecodeTavraControl(encoded.data(), encoded.size(), again, why) != 0 || !(again == command)) std::abort();
  return 0;
}
