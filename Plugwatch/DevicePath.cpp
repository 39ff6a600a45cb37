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

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return 0;
}

WORD IdAfter(std::u16string_view path, const std::u16string &upper, std::u16string_view marker) {
  const size_t at = upper.find(marker);
  if (at == std::u16string::npos) return 0;
  WORD id = 0;
  for (size_t i = at + marker.size(); i < at + marker.size() + 4; ++i)
    id = static_cast<WORD>(id * 16 + (i < path.size() ? HexDigit(path[i]) : 0));
  return id;
}

void PutLittleEndian(IdBytes &bytes, size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<BYTE>(value >> (8 * i));
}

}  // namespace

bool NamesPackageControlFilter(std::u16string_view path) {
  return UpperCased(path).find(UpperCased(VN::RegistryLayout::kPackageGuidText)) != std::u16string::npos;
}

UsbIds ParseVidPidFromPath(std::u16string_view path) {
  const std::u16string upper = UpperCased(path);
  return {IdAfter(path, upper, u"VID_"), IdAfter(path, upper, u"PID_")};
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
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char16_t x, char16_t y) { return Upper(x) == Upper(y); });
}

}  // namespace Plugwatch
