// The MFC profile across processes: what one run of a program writes with
// WriteProfileBinary the next run reads with GetProfileBinary, under
// HKEY_CURRENT_USER\Software\<registry key>\<program name>\<section>.
#include <windows.h>

#include <machine/MachineTest.h>

namespace {

class MfcProfileTest : public machine::MachineTest {};

TEST_F(MfcProfileTest, APlacementWrittenByOneRunIsReadByTheNext) {
  InstallProgram("MfcProfileProbe", u"C:\\Tools\\MfcProfileProbe.exe");
  EXPECT_EQ(RunToExit(u"\"C:\\Tools\\MfcProfileProbe.exe\" read"), 3u);
  EXPECT_EQ(RunToExit(u"\"C:\\Tools\\MfcProfileProbe.exe\" write"), 0u);
  EXPECT_EQ(RunToExit(u"\"C:\\Tools\\MfcProfileProbe.exe\" read"), 0u);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Tavra Tests\\MfcProfileProbe\\ProbeWindowClass", 0, KEY_READ,
                          &key),
            ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"WP", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(size, 44u);
  RegCloseKey(key);
}

}  // namespace
