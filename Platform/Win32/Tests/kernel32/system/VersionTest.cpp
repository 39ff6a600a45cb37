// A program in a machine reads the Windows version from the machine's
// configuration.
#include <windows.h>

#include <machine/MachineTest.h>

namespace {

class VersionTest : public machine::MachineTest {};

TEST_F(VersionTest, ProgramsSeeTheConfiguredWindows) {
  InstallProgram("VersionProbe", u"C:\\Tools\\VersionProbe.exe");
  EXPECT_EQ(RunToExit(u"C:\\Tools\\VersionProbe.exe"), 10u << 24 | 0u << 16 | 19045u);
  machine::MachineConfig config;
  config.osMajor = 6;
  config.osMinor = 1;
  config.osBuild = 7601;
  ASSERT_TRUE(machine().Configure(config));
  EXPECT_EQ(RunToExit(u"C:\\Tools\\VersionProbe.exe"), 6u << 24 | 1u << 16 | 7601u);
}

}  // namespace
