// The INF reader's driver choice: decorated models and install sections,
// the ranking of hardware before compatible ids, strings, quotes, comments
// and the encodings an INF file comes in.
#include <platform/InfMatch.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using win32::BestInfMatch;
using win32::ParseInf;

// A package INF as the package writes it: an undecorated models section
// for other platforms beside the NTamd64 one, a decorated install section.
constexpr char16_t kPackageInf[] =
    u"; Tavra driver package\r\n"
    u"[Version]\r\n"
    u"Signature=\"$Windows NT$\"\r\n"
    u"[Manufacturer]\r\n"
    u"%Maker% = Tavra, NTamd64.6.0, NTx86\r\n"
    u"[Tavra]\r\n"
    u"%Old% = OldInstall, USB\\VID_8C3F&PID_C3D7\r\n"
    u"[Tavra.NTamd64.6.0]\r\n"
    u"%Device% = TavraInstall, USB\\VID_8C3F&PID_C3D7   ; the whole device\r\n"
    u"%Device% = TavraInstall, USB\\VID_8C3F&PID_C3D7&MI_00, USB\\VID_8C3F&PID_C3D7&MI_01\r\n"
    u"[TavraInstall.NTamd64]\r\n"
    u"[TavraInstall.NTamd64.Services]\r\n"
    u"AddService = TavraLog, 0x0, Log_Service\r\n"
    u"AddService = TavraStream, 0x00000002, Stream_Service\r\n"
    u"[Strings]\r\n"
    u"Maker = \"Vollnote\"\r\n"
    u"Device = \"Tavra, USB audio\"\r\n";

// In case 1 the second hardware id matches although its letters are lower case, so rank is 1. In
// case 3 the match is a compatible id, so rank is hardwareIds.size() + 0 = 1. The decorated
// [Tavra.NTamd64.6.0] wins over the plain [Tavra]. The install section is the .NTamd64 one. Its
// service is the AddService entry flagged 0x00000002. The names come from [Strings], where the
// quotes are dropped and the comma inside them is kept.
TEST(InfMatchTest, PicksTheDecoratedModelAndItsServiceForAMatchingDevice) {
  struct Case {
    std::vector<std::u16string> hardwareIds, compatibleIds;
    std::u16string matchingId;
    size_t rank;
  } cases[] = {
      {{u"USB\\VID_8C3F&PID_C3D7&REV_0100", u"usb\\vid_8c3f&pid_c3d7"}, {u"USB\\Class_01"}, u"USB\\VID_8C3F&PID_C3D7", 1},
      {{u"USB\\VID_8C3F&PID_C3D7&REV_0100&MI_01", u"USB\\VID_8C3F&PID_C3D7&MI_01"}, {}, u"USB\\VID_8C3F&PID_C3D7&MI_01", 1},
      {{u"USB\\VID_0000&PID_0000"}, {u"USB\\VID_8C3F&PID_C3D7&MI_00"}, u"USB\\VID_8C3F&PID_C3D7&MI_00", 1},
  };
  const win32::InfFile inf = ParseInf(kPackageInf);
  for (const Case &c : cases) {
    auto driver = BestInfMatch(inf, c.hardwareIds, c.compatibleIds);
    // The size of the first hardware id tells which case failed.
    ASSERT_TRUE(driver) << c.hardwareIds.front().size();
    EXPECT_EQ(driver->matchingId, c.matchingId);
    EXPECT_EQ(driver->rank, c.rank);
    EXPECT_EQ(driver->manufacturer, u"Vollnote");
    EXPECT_EQ(driver->description, u"Tavra, USB audio");
    EXPECT_EQ(driver->installSection, u"TavraInstall.NTamd64");
    EXPECT_EQ(driver->service, u"TavraStream");
  }
  // PID_C3D8 differs by one digit, and the class-and-subclass id is not listed, so nothing
  // matches. Empty id lists give no driver either.
  EXPECT_FALSE(BestInfMatch(inf, {u"USB\\VID_8C3F&PID_C3D8"}, {u"USB\\Class_01&SubClass_01"}));
  EXPECT_FALSE(BestInfMatch(inf, {}, {}));
}

TEST(InfMatchTest, RanksHardwareIdsBeforeCompatibleIdsAndEarlierIdsFirst) {
  const win32::InfFile inf = ParseInf(
      u"[Manufacturer]\nMaker=Models\n"
      u"[Models]\nByClass=ClassInstall,USB\\Class_01\nByDevice=DeviceInstall,USB\\VID_1&PID_2\n"
      u"ByRevision=RevisionInstall,USB\\VID_1&PID_2&REV_3\n"
      u"[ClassInstall.Services]\nAddService=classdrv,2\n[DeviceInstall.NT.Services]\nAddService=devdrv,2\n"
      u"[DeviceInstall.NT]\n");
  // REV_3 is at position 0, so ByRevision wins over the device and class entries. Its description
  // is the model key itself, since it is no %string%. RevisionInstall has no section.
  auto driver = BestInfMatch(inf, {u"USB\\VID_1&PID_2&REV_3", u"USB\\VID_1&PID_2"}, {u"USB\\Class_01"});
  ASSERT_TRUE(driver);
  EXPECT_EQ(driver->description, u"ByRevision");
  EXPECT_EQ(driver->service, u"");  // an install section without services
  driver = BestInfMatch(inf, {u"USB\\VID_1&PID_2"}, {u"USB\\Class_01"});
  ASSERT_TRUE(driver);
  // The .NT-decorated install section exists, so it is used, and its services come from
  // DeviceInstall.NT.Services.
  EXPECT_EQ(driver->installSection, u"DeviceInstall.NT");
  EXPECT_EQ(driver->service, u"devdrv");
  driver = BestInfMatch(inf, {u"USB\\VID_9&PID_9"}, {u"USB\\Class_01"});
  ASSERT_TRUE(driver);
  EXPECT_EQ(driver->service, u"classdrv");
  // The class id is compatible index 0 after one hardware id, so its rank is 1.
  EXPECT_EQ(driver->rank, 1u);
}

TEST(InfMatchTest, OtherPlatformsSectionsAreNotUsed) {
  const win32::InfFile inf = ParseInf(
      u"[Manufacturer]\nMaker=Models,NTx86,NTarm64\n[Models.NTx86]\nX86=Install,USB\\VID_1&PID_2\n"
      u"[Models.NTarm64]\nArm=Install,USB\\VID_1&PID_2\n");
  // Only NTx86 and NTarm64 decorations are declared, and no plain [Models] section exists, so no
  // section applies.
  EXPECT_FALSE(BestInfMatch(inf, {u"USB\\VID_1&PID_2"}, {}));
}

TEST(InfMatchTest, ReadsQuotesCommentsAndBothEncodings) {
  // A line before any header is dropped. The header's spaces are trimmed and its name is looked up
  // without regard to case. A quoted value keeps its ';' and ',', doubled quotes become one, and
  // the trailing comment is cut. "[Broken" has no ']', so it and its lines are lost. A line
  // without '=' has an empty key.
  const win32::InfFile inf = ParseInf(
      u"no section yet=1\n[ strings ]\nname = \"a;b, \"\"c\"\"\" ; comment\n[Broken\nlost=1\n[Other]\nplain\n");
  const win32::InfSection *strings = inf.Find(u"STRINGS");
  ASSERT_TRUE(strings);
  ASSERT_EQ(strings->lines.size(), 1u);
  EXPECT_EQ(strings->lines[0].key, u"name");
  EXPECT_EQ(strings->lines[0].values, std::vector<std::u16string>{u"a;b, \"c\""});
  ASSERT_TRUE(inf.Find(u"Other"));
  EXPECT_EQ(inf.Find(u"Other")->lines[0].key, u"");
  EXPECT_EQ(inf.sections.size(), 2u);  // the line before any section and the broken header's lines are lost

  // FF FE starts UTF-16 little-endian text, and the BOM is removed.
  EXPECT_EQ(win32::InfTextFromBytes(std::string("\xFF\xFE[\0A\0]\0", 8)), u"[A]");
  EXPECT_EQ(win32::InfTextFromBytes("\xEF\xBB\xBF[A]"), u"[A]");
  // A lone byte 0xE9, which is not valid UTF-8, comes out as U+00E9.
  EXPECT_EQ(win32::InfTextFromBytes("[\xE9]"), u"[\u00E9]");
}

}  // namespace
