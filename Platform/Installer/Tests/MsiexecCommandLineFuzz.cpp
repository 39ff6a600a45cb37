// libFuzzer entry for the installer stand-in's command line: UTF-16
// arguments separated by a zero unit. Any arguments give a command or a
// one-line reason; a command has its action's target, never empty.
#include <cstdint>
#include <cstdlib>

#include <installer/MsiexecCommandLine.h>

#include <fuzz/Utf16Arguments.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<std::u16string> arguments = fuzz::Utf16Arguments(data, size);
  std::string reason;
  auto command = installer::ParseMsiexecCommandLine(arguments, reason);
  if (!command) {
    if (reason.empty() || reason.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  if (command->target.empty()) std::abort();
  return 0;
}
