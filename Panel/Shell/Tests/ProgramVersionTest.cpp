// The panel's reading of its version resource: the translation by the
// machine's languages, and the errors with their texts.
#include <windows.h>

#include <machine/MachineTest.h>

#include <stdexcept>
#include <string>

#include "ControlBase/Skins/StringTable.h"
#include "ProgramVersion.h"

namespace PanelShell {
namespace {

class ProgramVersionTest : public machine::MachineTest {};

// The resource has German and English strings ("Tavra GmbH", "Tavra Ltd").
TEST_F(ProgramVersionTest, AFrenchSystemReadsTheEnglishStringsAGermanOneTheGerman) {
  InstallProgram("ProgramVersionProbe", u"C:\\Tools\\Probe.exe");
  const struct {
    uint32_t user;
    uint32_t system;
    uint32_t exitCode;
  } cases[] = {
      {0x040C, 0x040C, 109},
      {0x0407, 0x0409, 110},
      {0x040C, 0x0C07, 110},
  };
  for (const auto &c : cases) {
    machine::MachineConfig config;
    config.userLocale = c.user;
    config.systemLocale = c.system;
    ASSERT_TRUE(machine().Configure(config));
    EXPECT_EQ(RunToExit(u"C:\\Tools\\Probe.exe"), c.exitCode) << c.user;
  }
}

TEST_F(ProgramVersionTest, AMissingTranslationOrResourceIsARuntimeErrorWithItsId) {
  InstallProgram("ProgramVersionProbeNoTranslation", u"C:\\Tools\\NoTranslation.exe");
  InstallProgram("ProgramVersionProbeBare", u"C:\\Tools\\Bare.exe");
  EXPECT_EQ(RunToExit(u"C:\\Tools\\NoTranslation.exe"), 900u);
  EXPECT_EQ(RunToExit(u"C:\\Tools\\Bare.exe"), 902u);
}

TEST_F(ProgramVersionTest, TheErrorTextComesFromTheFrameworkStrings) {
  VN::RCPtr<VN::LStringTable> strings = VN::LStringTable::Create();
  ASSERT_GE(strings->SetString(VN::StringW(u"EXCEPTION_ID"), VN::StringW(u"Fehler %d")), 0);
  EXPECT_EQ(std::u16string(VersionErrorText(900, strings).GetChars()), u"Fehler 900");
  EXPECT_EQ(std::u16string(VersionErrorText(901, {}).GetChars()),
            u"The application encountered problems during startup and will now close.  (Error code = 901)");
  // This test program lies outside the machine's drive: no file name.
  try {
    LProgramVersion version(nullptr, strings);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error &error) {
    EXPECT_EQ(std::string(error.what()), "Runtime Error : Fehler 903 : VN::Version::Version : Utilities\\Version : Line 150");
  }
}

}  // namespace
}  // namespace PanelShell
