// libFuzzer entry for the device id text, which the broker takes from its
// command line: an accepted text formats back to itself, a refused one leaves
// the id unchanged, and the pipe names of any text are built without fault.
// Bytes become text units one each; 0xFF takes the next two bytes as one unit
// (little-endian) so that characters beyond Latin-1 are reached too.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Protocol/DeviceIdText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::u16string text;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && i + 2 < size) {
      text.push_back(static_cast<char16_t>(data[i + 1] | data[i + 2] << 8));
      i += 2;
    } else {
      text.push_back(data[i]);
    }
  }
  std::array<BYTE, kDeviceIdSize> id;
  id.fill(0xA5);
  const std::array<BYTE, kDeviceIdSize> untouched = id;
  if (ParseDeviceIdText(text.c_str(), id)) {
    // The parser reads up to the first NUL unit.
    if (FormatDeviceIdText(id).GetChars() != std::u16string(text.c_str())) std::abort();
  } else if (id != untouched) {
    std::abort();
  }
  const VN::StringW sanitized = SanitizeDeviceIdText(VN::StringW(text.c_str()));
  RequestPipeName(sanitized);
  NotificationPipeName(sanitized);
  return 0;
}
