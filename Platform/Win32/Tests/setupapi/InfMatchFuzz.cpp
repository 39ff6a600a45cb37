// libFuzzer entry for the INF reader: any bytes read as sections, and the
// driver chosen for a device's ids is one whose id is among them, ranked
// by that id's position.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <platform/InfMatch.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const win32::InfFile inf =
      win32::ParseInf(win32::InfTextFromBytes(std::string_view(reinterpret_cast<const char *>(data), size)));
  const std::vector<std::u16string> hardwareIds{u"USB\\VID_8C3F&PID_C3D7&REV_0100", u"USB\\VID_8C3F&PID_C3D7"};
  const std::vector<std::u16string> compatibleIds{u"USB\\Class_01&SubClass_01", u"USB\\Class_01"};
  auto driver = win32::BestInfMatch(inf, hardwareIds, compatibleIds);
  if (!driver) return 0;
  if (driver->rank >= hardwareIds.size() + compatibleIds.size()) std::abort();
  const std::u16string &id =
      driver->rank < hardwareIds.size() ? hardwareIds[driver->rank] : compatibleIds[driver->rank - hardwareIds.size()];
  if (!win32::InfNamesEqual(id, driver->matchingId)) std::abort();
  return 0;
}
