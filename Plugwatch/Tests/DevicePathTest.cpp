// What the attach reads from an interface path: the package's control
// filter by the GUID in any case, the USB ids after "VID_" and "PID_" (odd
// and missing characters counting 0), and the ids built from them.
#include <gtest/gtest.h>

#include "DevicePath.h"
#include "SystemServices/IdBytesHex.h"

namespace {

using namespace Plugwatch;

TEST(DevicePathTest, UsbIdsAreReadAfterTheirMarkers) {
  const struct {
    std::u16string path;
    WORD vendorId, productId;
  } cases[] = {
      {u"\\\\?\\usb#vid_8c3f&pid_c3d7#5&1f3c5a2b&0&1#{dda54a40-1e4c-11d1-a050-405705c10000}\\x", 0x8C3F, 0xC3D7},
      {u"\\\\?\\USB#VID_8C3F&PID_C3D7#1", 0x8C3F, 0xC3D7},
      {u"vid_8g3f&pid_c3", 0x803F, 0xC300},  // a non-digit counts 0, so does a missing one
      {u"pid_0001", 0, 1},                   // no vendor marker
      {u"pid_0001&vid_0002&vid_0003", 2, 1},  // the first of each
      {u"", 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    const UsbIds ids = ParseVidPidFromPath(c.path);
    EXPECT_EQ(ids.vendorId, c.vendorId);
    EXPECT_EQ(ids.productId, c.productId);
  }
}

TEST(DevicePathTest, TheControlFilterIsNamedByThePackageGuidInAnyCase) {
  EXPECT_TRUE(NamesPackageControlFilter(u"\\\\?\\usb#x#{dda54a40}\\{17fe4dd0-18c0-4125-a44f-af0473e2ac8b}"));
  EXPECT_TRUE(NamesPackageControlFilter(u"{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}"));
  EXPECT_FALSE(NamesPackageControlFilter(u"\\\\?\\usb#x#{dda54a40}\\{17FE4DD0-18C0-4125-A44F-AF0473E2AC8C}"));
  EXPECT_FALSE(NamesPackageControlFilter(u"17FE4DD0-18C0-4125-A44F-AF0473E2AC8B"));
  EXPECT_TRUE(PathsEqualIgnoringCase(u"\\\\?\\USB#A", u"\\\\?\\usb#a"));
  EXPECT_FALSE(PathsEqualIgnoringCase(u"\\\\?\\usb#a", u"\\\\?\\usb#ab"));
}

TEST(DevicePathTest, TheIdsNameTheRegistryKeys) {
  EXPECT_EQ(std::u16string(VN::RegistryLayout::FormatIdBytesHex(DeviceTypeIdOf({0x8C3F, 0xC3D7})).GetChars()),
            u"010203043F8C0000D7C30000DECAFBAD");
  EXPECT_EQ(std::u16string(VN::RegistryLayout::FormatIdBytesHex(InstanceIdOf(0x2A)).GetChars()),
            u"0000000000000000000000000000002A");
}

}  // namespace
