/*
 * Pure helpers over interface paths and id bytes. ASCII upper-casing serves the case-insensitive
 * package-GUID search and the path comparison. The rest builds the byte layouts of DeviceTypeId
 * and InstanceId; nothing here touches the registry.
 */
#include "DevicePath.h"

#include <algorithm>

#include "SystemServices/RegistryLayout.h"

namespace Plugwatch {

namespace {

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

std::u16string UpperCased(std::u16string_view text) {
  std::u16string out(text);
  std::transform(out.begin(), out.end(), out.begin(), Upper);
  return out;
}

void PutLittleEndian(IdBytes &bytes, size_t at, uint32_t value) {
  // Example: vendor id 0x8C3F written at offset 4 gives bytes 3F 8C 00 00.
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<BYTE>(value >> (8 * i));
}

}  // namespace

bool NamesPackageControlFilter(std::u16string_view path) {
  return UpperCased(path).find(UpperCased(VN::RegistryLayout::kPackageGuidText)) != std::u16string::npos;
}

IdBytes DeviceTypeIdOf(UsbIds ids) {
  IdBytes bytes{};
  PutLittleEndian(bytes, 0, 0x04030201);
  PutLittleEndian(bytes, 4, ids.vendorId);
  PutLittleEndian(bytes, 8, ids.productId);
  PutLittleEndian(bytes, 12, 0xADFBCADE);
  return bytes;
}

IdBytes InstanceIdOf(BYTE number) {
  IdBytes bytes{};
  bytes[15] = number;
  return bytes;
}

bool PathsEqualIgnoringCase(std::u16string_view a, std::u16string_view b) {
  // Sizes are compared first, so std::equal never reads past the end of b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char16_t x, char16_t y) { return Upper(x) == Upper(y); });
}

}  // namespace Plugwatch
