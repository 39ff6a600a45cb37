// The MFC profile across processes: what one run of a program writes with
// WriteProfileBinary the next run reads with GetProfileBinary, under
// HKEY_CURRENT_USER\Software\<registry key>\<program name>\<section>, or
// without a registry key in "<program name>.INI" in the Windows folder.
#include <windows.h>

#include <machine/MachineTest.h>

#include <string>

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

TEST_F(MfcProfileTest, WithoutARegistryKeyTheProfileIsTheProgramsIniFile) {
  InstallProgram("MfcProfileProbe", u"C:\\Tools\\MfcProfileProbe.exe");
  EXPECT_EQ(RunToExit(u"\"C:\\Tools\\MfcProfileProbe.exe\" ini-read"), 3u);
  EXPECT_EQ(RunToExit(u"\"C:\\Tools\\MfcProfileProbe.exe\" ini-write"), 0u);
  EXPECT_EQ(RunToExit(u"\"C:\\Tools\\MfcProfileProbe.exe\" ini-read"), 0u);

  const char16_t *file = u"C:\\Windows\\MfcProfileProbe.INI";
  WCHAR value[128] = {};
  // Two letters a byte, low nibble first: length 44 (0x2C), flags 0, SW_SHOWMAXIMIZED.
  ASSERT_EQ(GetPrivateProfileStringW(u"ProbeWindowClass", u"WP", u"", value, 128, file), 88u);
  EXPECT_EQ(std::u16string(value).substr(0, 24), u"MCAAAAAAAAAAAAAADAAAAAAA");
  EXPECT_EQ(GetPrivateProfileStringW(u"ProbeWindowClass", u"Count", u"", value, 128, file), 2u);
  EXPECT_EQ(std::u16string(value), u"-5");

  for (const char16_t *damaged : {u"MCA", u"MCAZ", u""}) {
    ASSERT_TRUE(WritePrivateProfileStringW(u"ProbeWindowClass", u"WP", damaged, file));
    EXPECT_EQ(RunToExit(u"\"C:\\Tools\\MfcProfileProbe.exe\" ini-read"), 3u) << "a damaged value reads as none";
  }
}

}  // namespace
