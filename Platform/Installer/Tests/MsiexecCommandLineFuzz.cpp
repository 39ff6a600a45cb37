// libFuzzer entry for the installer stand-in's command line: UTF-16
// arguments separated by a zero unit. Any arguments give a command or a
// one-line reason; a command has its action's target, never empty.
#include <cstdint>
#include <cstdlib>

#include <installer/MsiexecCommandLine.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::u16string> arguments(1);
  for (size_t i = 0; i + 1 < size; i += 2) {
    char16_t unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
    if (unit == 0)
      arguments.emplace_back();
    else
      arguments.back().push_back(unit);
  }
  std::string reason;
  auto command = installer::ParseMsiexecCommandLine(arguments, reason);
  if (!command) {
    if (reason.empty() || reason.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  if (command->target.empty()) std::abort();
  return 0;
}
