// WinVerifyTrust against the machine's trust store: a file is trusted while
// the digest of its bytes is in a Trust/ catalog, whichever catalog or path
// spelling; a changed byte, an unlisted or unreadable file is not; other
// actions and subject forms never trust. (On Windows the same calls check
// Authenticode signatures; the trusted case needs a signed file there.)
#include <windows.h>

#include <softpub.h>
#include <wintrust.h>

#include <machine/DrivePath.h>
#include <machine/MachineTest.h>
#include <machine/TrustStore.h>

#include <fstream>

namespace {

class TrustTest : public machine::MachineTest {
 protected:
  // The trust check as the device monitor service makes it.
  static LONG Verify(const char16_t *path, DWORD unionChoice = WTD_CHOICE_FILE,
                     GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2) {
    WINTRUST_FILE_INFO file{sizeof file, path, nullptr, nullptr};
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = unionChoice;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_IGNORE;
    data.dwProvFlags = WTD_SAFER_FLAG;
    return WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  }
  void Write(const std::u16string &windowsPath, const std::string &bytes) {
    std::ofstream(machine::HostPathOf(machine().root(), windowsPath), std::ios::binary) << bytes;
  }
};

TEST_F(TrustTest, AFileIsTrustedWhileItsDigestIsListed) {
  CreateDirectoryW(u"C:\\Package", nullptr);
  Write(u"C:\\Package\\Brokerd.exe", "the broker's bytes");
  EXPECT_EQ(Verify(u"C:\\Package\\Brokerd.exe"), TRUST_E_NOSIGNATURE);

  EXPECT_EQ(machine().AddTrust(u"C:\\Package\\Brokerd.exe"), "");
  EXPECT_EQ(Verify(u"C:\\Package\\Brokerd.exe"), 0);
  EXPECT_EQ(Verify(u"c:\\PACKAGE\\.\\brokerd.EXE"), 0);
  // The same bytes elsewhere are the same file to the store.
  Write(u"C:\\Package\\Copy.exe", "the broker's bytes");
  EXPECT_EQ(Verify(u"C:\\Package\\Copy.exe"), 0);
  // One byte changed after the listing.
  Write(u"C:\\Package\\Brokerd.exe", "the broker's byteS");
  EXPECT_EQ(Verify(u"C:\\Package\\Brokerd.exe"), TRUST_E_NOSIGNATURE);
  EXPECT_EQ(Verify(u"C:\\Package\\Missing.exe"), TRUST_E_NOSIGNATURE);
  EXPECT_EQ(Verify(u"C:\\Package"), TRUST_E_NOSIGNATURE);

  // A catalog installed from the host counts at once.
  const std::string catalog = ::testing::TempDir() + "trust-test-package.cat";
  std::ofstream(catalog, std::ios::binary) << machine::FormatTrustEntry(
      {machine::DigestOf("the broker's byteS"), "Brokerd.exe"});
  EXPECT_EQ(machine().InstallTrustCatalog(catalog), "");
  EXPECT_EQ(Verify(u"C:\\Package\\Brokerd.exe"), 0);
  EXPECT_EQ(machine().TrustEntries().size(), 2u);
  std::ofstream(catalog, std::ios::binary | std::ios::app) << "damaged\n";
  EXPECT_EQ(machine().InstallTrustCatalog(catalog),
            "trust-test-package.cat: line 2 is not \"<64 hex digits> <file name>\"");
  EXPECT_EQ(machine().AddTrust(u"C:\\Package\\Missing.exe"), "cannot read C:\\Package\\Missing.exe");
}

TEST_F(TrustTest, OtherActionsAndFormsNeverTrust) {
  Write(u"C:\\Trusted.exe", "listed");
  ASSERT_EQ(machine().AddTrust(u"C:\\Trusted.exe"), "");
  ASSERT_EQ(Verify(u"C:\\Trusted.exe"), 0);
  EXPECT_EQ(Verify(u"C:\\Trusted.exe", WTD_CHOICE_CATALOG), TRUST_E_SUBJECT_FORM_UNKNOWN);
  EXPECT_EQ(Verify(u"C:\\Trusted.exe", WTD_CHOICE_FILE, GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}),
            TRUST_E_PROVIDER_UNKNOWN);
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  EXPECT_EQ(WinVerifyTrust(nullptr, &action, nullptr), E_INVALIDARG);
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  EXPECT_EQ(WinVerifyTrust(nullptr, &action, &data), E_INVALIDARG);  // no file info
}

}  // namespace
