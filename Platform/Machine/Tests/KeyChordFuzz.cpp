// libFuzzer entry for emhost's key chords ("shift+tab"): any text is refused
// or gives one to four virtual keys, each 0x01..0xFE, one per '+'-separated
// part.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "../Tool/KeyNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view chord(reinterpret_cast<const char *>(data), size);
  const std::optional<std::vector<uint8_t>> keys = machine::tool::ParseKeyChord(chord);
  if (!keys) return 0;
  size_t parts = 1;
  for (char c : chord) parts += c == '+';
  if (keys->empty() || keys->size() > 4 || keys->size() != parts) std::abort();
  for (uint8_t key : *keys)
    if (key == 0 || key == 0xFF) std::abort();
  return 0;
}
