// Ini settings through VN::LIniFileManager and IniFileManager.dll: values
// that outlive the program, the results without the library, and where the
// library is loaded from.
#include "ProgramFixture.h"

#include <string>
#include <vector>

#include "ObjectBase/RCPtr.h"
#include "Utilities/Settings/LIniFileManager.h"

namespace {

using Text = VN::IIniFileManager::Text;

class IniSettingsTest : public ProgramFixture {
 protected:
  // Puts the probe and the library side by side in C:\App and creates C:\Data for the ini files.
  void SetUp() override {
    ProgramFixture::SetUp();
    // Stops if the base setup failed, rather than installing into an environment that isn't ready.
    if (HasFatalFailure()) return;
    InstallProgram("IniProbe", u"C:\\App\\IniProbe.exe");
    InstallProgram("IniFileManager.dll", u"C:\\App\\IniFileManager.dll");
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Data", nullptr));
  }
  // The tests read Finish's value as the probe's exit code, which holds the value it read or
  // wrote.
  DWORD RunProbe(const std::u16string &arguments) {
    PROCESS_INFORMATION process = Start(u"\"C:\\App\\IniProbe.exe\" " + arguments);
    return Finish(process);
  }
  // Any .tmp file left in C:\Data counts as a save that never finished its rename.
  static bool TemporaryLeft() {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(u"C:\\Data\\*.tmp", &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
  }
};

TEST_F(IniSettingsTest, ValueWrittenByOneRunIsReadByTheNext) {
  // With nothing stored, the probe reports the default of 1.
  EXPECT_EQ(RunProbe(u"read"), 1u) << "nothing stored yet: the default";
  EXPECT_EQ(RunProbe(u"write 2"), 2u);
  EXPECT_EQ(RunProbe(u"read"), 2u);
  EXPECT_FALSE(TemporaryLeft()) << "the save replaced the file";
}

// Each save writes a temporary file of its own and renames it over the file,
// so writers at the same moment all succeed and the file holds one of them.
TEST_F(IniSettingsTest, WritersAtOnceEachSaveWhole) {
  // All eight writers, with values 10..17, start before any is waited on, so they run together.
  // Each must report its own value, and the stored one must be one of them: 10 <= stored < 18.
  constexpr DWORD kFirst = 10, kWriters = 8;
  std::vector<PROCESS_INFORMATION> writers;
  for (DWORD i = 0; i < kWriters; ++i) {
    const std::string value = std::to_string(kFirst + i);
    writers.push_back(Start(u"\"C:\\App\\IniProbe.exe\" write " + std::u16string(value.begin(), value.end())));
  }
  for (DWORD i = 0; i < kWriters; ++i) EXPECT_EQ(Finish(writers[i]), kFirst + i) << "writer " << i;
  const DWORD stored = RunProbe(u"read");
  EXPECT_GE(stored, kFirst);
  EXPECT_LT(stored, kFirst + kWriters);
  EXPECT_FALSE(TemporaryLeft());
}

TEST_F(IniSettingsTest, ProgramWithoutTheLibraryBesideItGetsDefaults) {
  // A library elsewhere on the drive (here the root) is not picked up by an
  // empty folder.
  InstallProgram("IniProbe", u"C:\\Bare\\IniProbe.exe");
  InstallProgram("IniFileManager.dll", u"C:\\IniFileManager.dll");
  // The probe in C:\App writes 3, but the one in C:\Bare reads the default of 1. It never loaded
  // the library at the root, because Load names the program's own folder in full.
  EXPECT_EQ(RunProbe(u"write 3"), 3u);
  PROCESS_INFORMATION bare = Start(u"\"C:\\Bare\\IniProbe.exe\" read");
  EXPECT_EQ(Finish(bare), 1u);
}

TEST_F(IniSettingsTest, ManagerResultsWithAndWithoutTheLibrary) {
  VN::RCPtr<VN::LIniFileManager> settings(new VN::LIniFileManager);
  // Without the library every call returns E_FAIL with its outputs reset: handle 7 becomes 0,
  // value is the default 1, text is "fallback", DoesNodeExist is false, and Unload returns 1.
  EXPECT_EQ(settings->Load(u"C:\\Nowhere"), E_FAIL);
  LONG handle = 7, value = 0;
  EXPECT_EQ(settings->OpenIniFile(u"C:\\Data\\a.ini", u"", u"", handle), E_FAIL);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(settings->GetIniValueInt(0, u"RendererType", 1, value), E_FAIL);
  EXPECT_EQ(value, 1);
  Text text;
  EXPECT_EQ(settings->GetIniValueStr(0, u"Name", u"fallback", text), E_FAIL);
  EXPECT_EQ(text, Text(u"fallback"));
  EXPECT_FALSE(settings->DoesNodeExist(0, u"Display"));
  EXPECT_EQ(settings->Unload(), 1);

  EXPECT_EQ(settings->Load(u"C:\\App"), 0);
  EXPECT_EQ(settings->Load(u"C:\\App\\"), 1) << "already loaded";
  ASSERT_EQ(settings->OpenIniFile(u"C:\\Data\\a.ini", u"", u"", handle), 0);
  EXPECT_NE(handle, 0);
  // 3000 characters are more than the first 1024-byte buffer holds, which forces the retry. The é
  // checks that text survives the UTF-8 round trip.
  std::u16string longValue(3000, u'v');
  longValue += u"\u00e9";
  EXPECT_EQ(settings->SetIniValueStr(handle, u"Paths\\Long", longValue.c_str()), 0);
  EXPECT_EQ(settings->GetIniValueStr(handle, u"Paths\\Long", u"", text), 0);
  EXPECT_EQ(std::u16string(text.GetChars()), longValue) << "read whole through the second, larger buffer";
  // What would read back differently is refused with its own result.
  constexpr HRESULT kNotStorable = -4;
  // -4 is the result the test expects for a key with '=', a value with a trailing space, or a key
  // starting with ';'.
  EXPECT_EQ(settings->SetIniValueStr(handle, u"Paths\\a=b", u"x"), kNotStorable);
  EXPECT_EQ(settings->SetIniValueStr(handle, u"Paths\\Padded", u"x "), kNotStorable);
  EXPECT_EQ(settings->SetIniValueInt(handle, u"Paths\\;Comment", 1), kNotStorable);
  EXPECT_EQ(settings->SetArrayItemAt(handle, u"Recent\\File", 0, u"a.xml"), 0);
  EXPECT_EQ(settings->SetArrayItemAt(handle, u"Recent\\File", 1, u"b.xml"), 0);
  LONG count = 0;
  EXPECT_EQ(settings->GetArrayCount(handle, u"Recent\\File", count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(settings->GetArrayItemAt(handle, u"Recent\\File", 1, text), 0);
  EXPECT_EQ(text, Text(u"b.xml"));
  // Paths has just the key Long, because the refused writes added nothing.
  EXPECT_EQ(settings->GetKeyCount(handle, u"Paths", count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(settings->GetKeyNameAt(handle, u"Paths", 0, text), 0);
  EXPECT_EQ(text, Text(u"Long"));
  // The flags value is passed straight to the library.
  EXPECT_EQ(settings->CloseIniFile(handle, 1), 0);
  EXPECT_EQ(settings->Unload(), 0);
  // The first Unload frees the library, so the second finds nothing and returns 1.
  EXPECT_EQ(settings->Unload(), 1);
}

}  // namespace
