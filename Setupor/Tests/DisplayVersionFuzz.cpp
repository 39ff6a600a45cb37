// libFuzzer entry for the installed version text (UTF-16 from the input's
// byte pairs): a refused text never asks for the reset; an accepted one
// formats as three numbers that read back as the same version.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "InstalledVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  auto version = Setupor::ParseDisplayVersion(text);
  if (!version) {
    if (Setupor::NeedsLegacyReset(version)) std::abort();
    return 0;
  }
  std::string formatted = std::to_string(version->major) + "." + std::to_string(version->minor) + "." +
                          std::to_string(version->build);
  std::u16string wide(formatted.begin(), formatted.end());
  auto again = Setupor::ParseDisplayVersion(wide);
  if (!again || !(*again == *version)) std::abort();
  return 0;
}
