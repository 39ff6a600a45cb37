// libFuzzer entry for the installation description file: any bytes are a
// description or a one-line reason, and an accepted description encodes to
// exactly the bytes it was read from.
#include <cstdint>
#include <cstdlib>

#include <installer/InstallDescription.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string reason;
  auto description = installer::ParseInstallDescription(data, size, reason);
  if (!description) {
    if (reason.empty() || reason.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  std::vector<uint8_t> again = installer::EncodeInstallDescription(*description);
  if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
  return 0;
}
