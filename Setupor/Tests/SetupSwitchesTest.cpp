// The bootstrapper's command line and the installed version it reads, as
// tables of the texts a user, an installer harness or an old entry gives.
#include <gtest/gtest.h>

#include "InstalledVersion.h"
#include "SetupSwitches.h"

namespace {

using Setupor::ExpandMsiArguments;
using Setupor::ReadMsiArgumentTemplate;

struct SwitchCase {
  const char16_t *commandLine;
  const char16_t *argumentTemplate;
};

TEST(SetupSwitchesTest, CommandLinesGiveTheirArgumentTemplate) {
  const SwitchCase cases[] = {
      {u"", u""},
      {u"/quiet", u"/i $MSIPATH /quiet"},
      {u"-quiet", u"/i $MSIPATH /quiet"},
      {u"/QUIET", u"/i $MSIPATH /quiet"},
      {u"/quiet/other", u"/i $MSIPATH /quiet"},
      {u"-msiargs #/i $MSIPATH /l*v x#", u"/i $MSIPATH /l*v x"},
      {u"/msiargs \"/i $MSIPATH /passive\"", u"/i $MSIPATH /passive"},
      {u"/msiargs\"/i $MSIPATH\"", u"/i $MSIPATH"},
      {u"/msiargs/abc/", u"abc"},
      {u"/msiargs ##", u""},
      // No closing delimiter: nothing taken, and the rest is not switches.
      {u"-msiargs #/i $MSIPATH /quiet", u""},
      {u"/quiet -msiargs #/passive", u"/i $MSIPATH /quiet"},
      {u"/msiargs", u""},
      {u"/msiargs   ", u""},
      // The later switch wins; what follows a closed text is read again.
      {u"/msiargs #/passive# /quiet", u"/i $MSIPATH /quiet"},
      {u"/quiet /msiargs #/passive#", u"/passive"},
      {u"/unknown /quietly -q quiet", u""},
      {u"/unknown /quiet", u"/i $MSIPATH /quiet"},
      {u"--quiet", u"/i $MSIPATH /quiet"},
      // A tab ends a name as a blank does.
      {u"/quiet\t/unknown", u"/i $MSIPATH /quiet"},
      {u"/quiet\t", u"/i $MSIPATH /quiet"},
      {u"/msiargs\t#/passive#", u"/passive"},
  };
  for (const SwitchCase &c : cases)
    EXPECT_EQ(ReadMsiArgumentTemplate(c.commandLine), c.argumentTemplate)
        << std::string(std::u16string_view(c.commandLine).begin(), std::u16string_view(c.commandLine).end());
}

TEST(SetupSwitchesTest, ThePlaceholderBecomesTheQuotedDatabasePath) {
  const char16_t *path = u"C:\\ProgramData\\ZARN\\Installers\\Tavra\\ZarnInstaller.msi";
  EXPECT_EQ(ExpandMsiArguments(u"/i $MSIPATH /quiet", path),
            u"/i \"C:\\ProgramData\\ZARN\\Installers\\Tavra\\ZarnInstaller.msi\" /quiet");
  EXPECT_EQ(ExpandMsiArguments(u"$MSIPATH$MSIPATH", u"a b"), u"\"a b\"\"a b\"");
  EXPECT_EQ(ExpandMsiArguments(u"/passive", path), u"/passive");
  // A path holding the placeholder is not expanded again.
  EXPECT_EQ(ExpandMsiArguments(u"/i $MSIPATH", u"C:\\$MSIPATH"), u"/i \"C:\\$MSIPATH\"");
  EXPECT_EQ(ExpandMsiArguments(u"$MSIPAT", path), u"$MSIPAT");
}

struct VersionCase {
  const char16_t *displayVersion;
  bool installed;
  Setupor::ProductVersion version;
  bool legacyReset;
};

TEST(InstalledVersionTest, DisplayVersionsAndTheLegacyReset) {
  const VersionCase cases[] = {
      {u"1.0.13.5", true, {1, 0, 13}, true},
      {u"1.0.13", true, {1, 0, 13}, true},
      {u"1.0.0", true, {1, 0, 0}, true},
      {u"1.0.14", true, {1, 0, 14}, false},
      {u"1.1.0", true, {1, 1, 0}, false},
      {u"2.0.3", true, {2, 0, 3}, false},
      {u"1.0.12.7.9", true, {1, 0, 12}, true},
      {u"4294967295.0.1", true, {4294967295u, 0, 1}, false},
      // Not installed: too few dots, empty or foreign parts, numbers past 32 bits.
      {u"1.0", false, {}, false},
      {u"", false, {}, false},
      {u"1", false, {}, false},
      {u"1..13", false, {}, false},
      {u"1.0.", false, {}, false},
      {u".0.13", false, {}, false},
      {u"1.0.13a", false, {}, false},
      {u"1.0.-1", false, {}, false},
      {u"1.0. 3", false, {}, false},
      {u"1.0.4294967296", false, {}, false},
      {u"1.0.99999999999999999999", false, {}, false},
  };
  for (const VersionCase &c : cases) {
    std::u16string_view text(c.displayVersion);
    SCOPED_TRACE(std::string(text.begin(), text.end()));
    auto version = Setupor::ParseDisplayVersion(text);
    EXPECT_EQ(version.has_value(), c.installed);
    if (version) {
      EXPECT_EQ(*version, c.version);
    }
    EXPECT_EQ(Setupor::NeedsLegacyReset(version), c.legacyReset);
  }
  EXPECT_FALSE(Setupor::NeedsLegacyReset(std::nullopt));
}

}  // namespace
