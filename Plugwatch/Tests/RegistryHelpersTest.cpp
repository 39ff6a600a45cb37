// The registry layout's helpers of the device monitor service, against the
// machine's registry: application paths in both views, object name
// prefixes, the instance keys' access entry, and the clock.
#include <gtest/gtest.h>

#include <machine/MachineTest.h>

#include "KeyAcl.h"

#include "RegistryHelpers.h"
#include "SystemServices/RegistryKey.h"
#include "SystemServices/RegistryLayout.h"
#include "TextValue.h"

namespace {

using namespace VN::RegistryLayout;

VN::RCPtr<VN::LRegistryKey> DriverKey(bool view64) {
  return VN::LRegistryKey::New(kDriversRoot, VN::StringW(kDriverKeyPath), view64);
}

using RegistryHelpersTest = machine::MachineTest;

TEST_F(RegistryHelpersTest, AppPathsComeFromTheViewAskedFor) {
  // The 32-bit program's own view holds the broker; the 64-bit view the
  // rebinding tool, under another folder.
  ASSERT_EQ(DriverKey(false)->SetValue(VN::StringW(kSoftwarePathValue), Text("C:\\P\\\\")), 0);
  ASSERT_EQ(DriverKey(false)->SetValue(VN::StringW(kBrokerdValue), Text("Brokerd.exe")), 0);
  ASSERT_EQ(DriverKey(true)->SetValue(VN::StringW(kSoftwarePathValue), Text("C:\\P64")), 0);
  ASSERT_EQ(DriverKey(true)->SetValue(VN::StringW(kRebinderAppValue), Text("Rebinder64.exe")), 0);

  VN::StringW path(u"unchanged");
  EXPECT_EQ(Plugwatch::GetAppPathFromRegistry(false, VN::StringW(kBrokerdValue), path), 0);
  EXPECT_TRUE(path == VN::StringW(u"C:\\P\\Brokerd.exe"));
  EXPECT_EQ(Plugwatch::GetAppPathFromRegistry(true, VN::StringW(kRebinderAppValue), path), 0);
  EXPECT_TRUE(path == VN::StringW(u"C:\\P64\\Rebinder64.exe"));

  path = VN::StringW(u"unchanged");
  EXPECT_LT(Plugwatch::GetAppPathFromRegistry(false, VN::StringW(kRebinderAppValue), path), 0);
  EXPECT_LT(Plugwatch::GetAppPathFromRegistry(true, VN::StringW(kBrokerdValue), path), 0);
  ASSERT_EQ(DriverKey(false)->DeleteValue(VN::StringW(kSoftwarePathValue)), 0);
  EXPECT_LT(Plugwatch::GetAppPathFromRegistry(false, VN::StringW(kBrokerdValue), path), 0);
  EXPECT_TRUE(path == VN::StringW(u"unchanged"));
}

TEST(RegistryHelpers, ObjectNamePrefixes) {
  const struct {
    int root;
    const WCHAR *prefix;
  } cases[] = {{0, u"CLASSES_ROOT\\"}, {1, u"CURRENT_USER\\"}, {2, u"MACHINE\\"}, {3, u"USERS\\"}, {4, u""}, {-1, u""}};
  for (const auto &c : cases) EXPECT_TRUE(Plugwatch::RegistryRootObjectPrefix(c.root) == VN::StringW(c.prefix));
}

// The users who may keep an instance's values read and write it; nobody but
// the administrators and the system gets full control.
TEST_F(RegistryHelpersTest, TheAccessEntryLetsAuthenticatedUsersReadAndWrite) {
  const VN::StringW path = VN::StringW(kDriverKeyPath) + VN::StringW(u"\\Instances\\01");
  ASSERT_GE(VN::LRegistryKey::New(kDriversRoot, path, false)->SetValue(VN::StringW(kVersionValue), VN::Variant(true)),
            0);
  const VN::StringW objectName = VN::StringW(u"MACHINE\\") + path;
  // Without a recorded DACL the key reads back the default one.
  EXPECT_EQ(KeyAclEntries(objectName).size(), 3u);
  ASSERT_EQ(Plugwatch::GrantEveryoneFullAccess(kDriversRoot, path), 0);
  ExpectInstanceAccessEntry(objectName);
  EXPECT_EQ(KeyAclEntries(objectName).size(), 4u);
  // Granting again merges into the same entry.
  ASSERT_EQ(Plugwatch::GrantEveryoneFullAccess(kDriversRoot, path), 0);
  ExpectInstanceAccessEntry(objectName);
  EXPECT_EQ(Plugwatch::GrantEveryoneFullAccess(kDriversRoot, path + VN::StringW(u"\\Missing")), E_FAIL);
}

TEST_F(RegistryHelpersTest, TheCurrentFileTimeIsTheMachineClock) {
  FILETIME before, after;
  GetSystemTimeAsFileTime(&before);
  int64_t now = Plugwatch::GetCurrentFileTime();
  GetSystemTimeAsFileTime(&after);
  auto value = [](const FILETIME &time) {
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  };
  EXPECT_LE(value(before), now);
  EXPECT_LE(now, value(after));
}

}  // namespace
