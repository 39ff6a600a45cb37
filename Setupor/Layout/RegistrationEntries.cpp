/*
 * Converts each PackageRegistration value into a SetValue entry of type 1 (REG_SZ) whose data is
 * its text as little-endian UTF-16 bytes.
 */
#include "RegistrationEntries.h"

#include "PackageLayout.h"

namespace Setupor {

installer::InstallEntry TextEntry(uint32_t view, std::u16string key, std::u16string name, std::u16string_view text) {
  constexpr uint32_t kRegSz = 1;
  std::vector<uint8_t> bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<uint8_t>(unit));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  // The data ends with a two-byte null: "ab" becomes 61 00 62 00 00 00.
  bytes.insert(bytes.end(), {0, 0});
  return {installer::InstallStep::SetValue, kRegSz, view, std::move(key), std::move(name), std::move(bytes)};
}

std::vector<installer::InstallEntry> RegistrationEntries(const std::u16string &folder, bool windows64) {
  std::vector<installer::InstallEntry> entries;
  for (RegistryText &value : PackageRegistration(folder, windows64))
    entries.push_back(TextEntry(value.view, std::move(value.key), std::move(value.name), value.text));
  return entries;
}

}  // namespace Setupor
