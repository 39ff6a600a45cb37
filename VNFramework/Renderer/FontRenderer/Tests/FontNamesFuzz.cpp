// ReadFontNames under libFuzzer: any bytes give names or a refusal, never a
// read outside them (AddressSanitizer); every name given is whole.
#include <cstdint>
#include <cstdlib>

#include "Renderer/FontRenderer/FontNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const auto names = VN::ReadFontNames(data, size);
  if (names) {
    for (const VN::FontName &name : *names)
      if (name.family.IsEmpty() || name.style.IsEmpty()) std::abort();
  }
  return 0;
}
