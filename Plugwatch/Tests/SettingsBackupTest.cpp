// The settings backup restore at the service's start, from registry
// fixtures of backups: what comes back, what is skipped, what stays live,
// and a copy that fails keeping its part of the backup for the next start.
#include <gtest/gtest.h>

#include <machine/MachineTest.h>
#include <platform/FaultPlan.h>

#include <string>
#include <vector>

#include "KeyAcl.h"
#include "SettingsBackup.h"
#include "SystemServices/RegistryKey.h"
#include "SystemServices/RegistryLayout.h"
#include "TextValue.h"

namespace {

using namespace VN::RegistryLayout;

constexpr WCHAR kOtherType[] = u"010203043F8C0000D7C30000DEADBEEF";
constexpr WCHAR kInstance1[] = u"00000000000000000000000000000001";
constexpr WCHAR kInstance2[] = u"00000000000000000000000000000002";

VN::StringW Path(std::initializer_list<const WCHAR *> parts) {
  std::u16string path;
  for (const WCHAR *part : parts) path += (path.empty() ? u"" : u"\\") + std::u16string(part);
  return VN::StringW(path.c_str());
}

VN::RCPtr<VN::LRegistryKey> Key(const VN::StringW &path) { return VN::LRegistryKey::New(kDriversRoot, path, false); }

VN::StringW BackupPath() { return Path({kDriversPath, kSettingsBackupKey}); }
VN::StringW InstancePath(const VN::StringW &under, const WCHAR *type, const WCHAR *instance) {
  return under + VN::StringW(u"\\") + Path({type, kInstancesKey, instance});
}

VN::Variant Int(bool wide, int64_t v) {
  VN::Variant value;
  if (wide)
    value.SetFromData(3, &v, sizeof(v));  // a 64-bit VariantBlock
  else
    value.SetInt32(static_cast<int32_t>(v));
  return value;
}

// An instance key's values as the broker and the service leave them.
void WriteInstance(const VN::StringW &path, int number) {
  auto key = Key(path);
  ASSERT_GE(Key(path + VN::StringW(u"\\") + VN::StringW(kAttachedKey))->SetValue(VN::StringW(u""), VN::Variant(true)), 0);
  ASSERT_GE(key->SetValue(VN::StringW(kInitializedValue), VN::Variant(false)), 0);
  ASSERT_GE(key->SetValue(VN::StringW(kLastPathValue), Text(number == 1 ? "\\\\?\\usb#one" : "\\\\?\\usb#two")), 0);
  ASSERT_GE(key->SetValue(VN::StringW(kLastAttachTimeValue), Int(true, 1000 + number)), 0);
  ASSERT_GE(key->SetValue(VN::StringW(kLastDetachTimeValue), Int(true, 2000 + number)), 0);
  ASSERT_GE(key->SetValue(VN::StringW(kVersionValue), Int(false, 0)), 0);
  ASSERT_GE(key->SetValue(VN::StringW(u"Param00003"), Int(false, 64 * number)), 0);
}

std::string LastPathOf(const VN::StringW &path) {
  VN::VariantEx value;
  if (Key(path)->QueryValue(VN::StringW(kLastPathValue), value) != 0 || value.GetType() != 9) return "<none>";
  return value.GetString();
}

int64_t ParamOf(const VN::StringW &path) {
  VN::VariantEx value;
  if (Key(path)->QueryValue(VN::StringW(u"Param00003"), value) != 0) return -1;
  return value.GetInt32();
}

bool Exists(const VN::StringW &path) { return Key(path)->OpenForRead() == 0; }

class SettingsBackupTest : public machine::MachineTest {
 protected:
  HRESULT Restore() {
    failed_.clear();
    return Plugwatch::RestoreSettingsBackup([this](const VN::StringW &type) { failed_.push_back(type); });
  }
  std::vector<VN::StringW> failed_;
};

TEST_F(SettingsBackupTest, NoBackupChangesNothing) {
  EXPECT_EQ(Restore(), 1);
  EXPECT_FALSE(Exists(VN::StringW(kDriverKeyPath)));
}

TEST_F(SettingsBackupTest, InstancesComeBackWithTheirValuesAndTheBackupGoes) {
  WriteInstance(InstancePath(BackupPath(), kDeviceTypeKeyName, kInstance1), 1);
  WriteInstance(InstancePath(BackupPath(), kDeviceTypeKeyName, kInstance2), 2);
  // Only the instances come back: not the backed-up driver key's values.
  ASSERT_GE(Key(BackupPath())->SetValue(VN::StringW(kDriverNameValue), Text("Old")), 0);
  // A device-type key without instances is skipped.
  ASSERT_GE(Key(Path({BackupPath().GetChars(), kOtherType}))->SetValue(VN::StringW(kHardwareNameValue), Text("Old")), 0);
  // An instance already present is live: its values are as new as the
  // backup's or newer (a backup left by a setup stopped before its
  // installer), so it keeps them.
  WriteInstance(InstancePath(VN::StringW(kDriverKeyPath), kDeviceTypeKeyName, kInstance2), 7);

  EXPECT_EQ(Restore(), 0);
  EXPECT_TRUE(failed_.empty());
  const VN::StringW driver(kDriverKeyPath);
  EXPECT_EQ(LastPathOf(InstancePath(driver, kDeviceTypeKeyName, kInstance1)), "\\\\?\\usb#one");
  EXPECT_EQ(LastPathOf(InstancePath(driver, kDeviceTypeKeyName, kInstance2)), "\\\\?\\usb#two");
  EXPECT_EQ(ParamOf(InstancePath(driver, kDeviceTypeKeyName, kInstance2)), 64 * 7);
  VN::VariantEx value;
  auto instance1 = Key(InstancePath(driver, kDeviceTypeKeyName, kInstance1));
  ASSERT_EQ(instance1->QueryValue(VN::StringW(kLastDetachTimeValue), value), 0);
  EXPECT_EQ(value.GetInt64(), 2001);
  ASSERT_EQ(Key(InstancePath(driver, kDeviceTypeKeyName, kInstance1) + VN::StringW(u"\\Attached"))
                ->QueryValue(VN::StringW(u""), value),
            0);
  EXPECT_TRUE(value.GetBool());
  for (const WCHAR *instance : {kInstance1, kInstance2})
    ExpectInstanceAccessEntry(VN::StringW(u"MACHINE\\") + InstancePath(driver, kDeviceTypeKeyName, instance));
  EXPECT_FALSE(Exists(Path({kDriverKeyPath, kOtherType})));
  VN::VariantEx driverName;
  EXPECT_NE(Key(driver)->QueryValue(VN::StringW(kDriverNameValue), driverName), 0);
  EXPECT_FALSE(Exists(BackupPath()));
}

// Fault fix: a failed copy keeps its device-type key in the backup (the
// installation may have removed the driver key), and what was restored is
// not restored again at the next start.
TEST_F(SettingsBackupTest, AFailedCopyStaysInTheBackupForTheNextStart) {
  WriteInstance(InstancePath(BackupPath(), kOtherType, kInstance1), 1);
  WriteInstance(InstancePath(BackupPath(), kDeviceTypeKeyName, kInstance1), 2);
  platform::FailCall("RegCreateKeyExW", ERROR_ACCESS_DENIED, std::u16string(kDeviceTypeKeyName) + u"\\Instances");
  EXPECT_EQ(Restore(), E_FAIL);
  platform::ClearFaults();
  ASSERT_EQ(failed_.size(), 1u);
  EXPECT_TRUE(failed_[0] == VN::StringW(kDeviceTypeKeyName));
  const VN::StringW driver(kDriverKeyPath);
  EXPECT_EQ(LastPathOf(InstancePath(driver, kOtherType, kInstance1)), "\\\\?\\usb#one");
  EXPECT_TRUE(Exists(InstancePath(BackupPath(), kDeviceTypeKeyName, kInstance1)));
  EXPECT_FALSE(Exists(Path({BackupPath().GetChars(), kOtherType})));

  // The broker changes the first instance meanwhile; the next start does not
  // copy it back over.
  ASSERT_GE(Key(InstancePath(driver, kOtherType, kInstance1))->SetValue(VN::StringW(kLastPathValue), Text("new")), 0);
  EXPECT_EQ(Restore(), 0);
  EXPECT_EQ(LastPathOf(InstancePath(driver, kOtherType, kInstance1)), "new");
  EXPECT_EQ(LastPathOf(InstancePath(driver, kDeviceTypeKeyName, kInstance1)), "\\\\?\\usb#two");
  EXPECT_FALSE(Exists(BackupPath()));
}

}  // namespace
