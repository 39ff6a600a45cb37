/*
 * Writes instance keys as a device monitor service would and derives the ids the library should
 * list for them. Each record's key is created under the device type's instances key and given only
 * the Attached key and time values that are set. The key is closed before a failure is reported.
 * An id is the fixed device type bytes followed by 16 bytes parsed from the instance name.
 */
#include "InstanceFixture.h"

#include <cstring>

#include "Protocol/DeviceIdText.h"
#include "SystemServices/RegistryLayout.h"

namespace {

constexpr BYTE kDeviceType[16] = {0x01, 0x02, 0x03, 0x04, 0x3F, 0x8C, 0, 0, 0xD7, 0xC3, 0, 0, 0xDE, 0xCA, 0xFB, 0xAD};

VN::Variant Int64Value(int64_t v) {
  VN::Variant value;
  value.SetFromData(3, &v, sizeof(v));
  return value;
}

// Only 0-9 and upper-case A-F are read; any other character counts as 0.
int HexDigit(char16_t c) { return c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10 : 0; }

}  // namespace

VN::RCPtr<VN::LRegistryKey> DriverKeyFor(bool program64) {
  using namespace VN::RegistryLayout;
  return VN::LRegistryKey::New(kDriversRoot, kDriverKeyPath, program64);
}

bool AddInstances(bool program64, std::initializer_list<InstanceRecord> instances) {
  using namespace VN::RegistryLayout;
  VN::RCPtr<VN::LRegistryKey> all =
      DriverKeyFor(program64)->CreateSubKey(kDeviceTypeKeyName)->CreateSubKey(kInstancesKey);
  for (const InstanceRecord &instance : instances) {
    VN::RCPtr<VN::LRegistryKey> key = all->CreateSubKey(instance.name);
    if (key->Open(false) != 0) return false;
    bool written =
        (!instance.hasAttachedKey ||
         key->CreateSubKey(kAttachedKey)->SetValue(VN::StringW(), VN::Variant(instance.attached)) >= 0) &&
        (!instance.attachTime || key->SetValue(kLastAttachTimeValue, Int64Value(instance.attachTime)) >= 0) &&
        (!instance.detachTime || key->SetValue(kLastDetachTimeValue, Int64Value(instance.detachTime)) >= 0);
    key->Close();
    if (!written) return false;
  }
  return true;
}

ZADI_DeviceID DeviceIdOf(const char16_t *instanceName) {
  ZADI_DeviceID id{};
  std::memcpy(id.bytes, kDeviceType, 16);
  // Byte 16 + i comes from characters 2i and 2i+1, so a name ending in "1A" gives 0x1A as the last
  // byte; the name needs at least 32 characters.
  for (int i = 0; i < 16; ++i)
    id.bytes[16 + i] = static_cast<BYTE>(16 * HexDigit(instanceName[2 * i]) + HexDigit(instanceName[2 * i + 1]));
  return id;
}

VN::StringW DeviceIdTextOf(const ZADI_DeviceID &id) {
  return FormatDeviceIdText(std::span<const BYTE, kDeviceIdSize>(id.bytes, kDeviceIdSize));
}
