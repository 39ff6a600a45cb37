// libFuzzer entry for the rebinding tool's command line (UTF-16 from the
// input's byte pairs): ids are USB ids or none, values hold no upper-case
// letter and no quote at either end, and a line rebuilt from the switches read (when its values
// can stand in a token) reads as the same switches.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "RebinderCommandLine.h"

namespace {

bool Clean(const std::u16string &value) {
  for (char16_t c : value)
    if (c >= u'A' && c <= u'Z') return false;
  return value.empty() || (value.front() != u'"' && value.back() != u'"');
}

std::u16string Decimal(uint32_t id) {
  const std::string text = std::to_string(static_cast<int32_t>(id));
  return std::u16string(text.begin(), text.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::u16string line(size / 2, u'\0');
  for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  const Rebinder::RebinderCommandLine parsed = Rebinder::ParseRebinderCommandLine(line);
  if (!Clean(parsed.infPath) || !Clean(parsed.hardwareId)) std::abort();
  // An id is a USB id or none.
  for (uint32_t id : {parsed.vendorId, parsed.productId})
    if (id != Rebinder::kNoId && id > 0xFFFF) std::abort();
  // Values free of the characters that end or split a token, and of the
  // switches' names, rebuild.
  for (const std::u16string *value : {&parsed.infPath, &parsed.hardwareId}) {
    if (value->find_first_of(u"/ \t\r\n\"") != std::u16string::npos || value->find(u'\0') != std::u16string::npos)
      return 0;
    for (const char16_t *name : {u"vid:", u"pid:", u"infpath:", u"drivernotbound", u"hardwareid:"})
      if (value->find(name) != std::u16string::npos) return 0;
  }
  std::u16string rebuilt;
  if (parsed.vendorId != Rebinder::kNoId) rebuilt += u"/vid:" + Decimal(parsed.vendorId) + u" ";
  if (parsed.productId != Rebinder::kNoId) rebuilt += u"/pid:" + Decimal(parsed.productId) + u" ";
  if (!parsed.infPath.empty()) rebuilt += u"/infpath:\"" + parsed.infPath + u"\" ";
  if (!parsed.hardwareId.empty()) rebuilt += u"/hardwareid:\"" + parsed.hardwareId + u"\" ";
  if (parsed.driverNotBound) rebuilt += u"/drivernotbound ";
  if (parsed.reenumeratePhantomDevices) rebuilt += u"/reenumeratephantomdevices";
  const Rebinder::RebinderCommandLine again = Rebinder::ParseRebinderCommandLine(rebuilt);
  if (again.vendorId != parsed.vendorId || again.productId != parsed.productId || again.infPath != parsed.infPath ||
      again.hardwareId != parsed.hardwareId || again.driverNotBound != parsed.driverNotBound ||
      again.reenumeratePhantomDevices != parsed.reenumeratePhantomDevices)
    std::abort();
  return 0;
}
