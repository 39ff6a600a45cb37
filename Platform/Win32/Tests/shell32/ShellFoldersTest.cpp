// Contract tests of the machine's shell folders, the system folders and the
// account's temporary folder.
#include <windows.h>
#include <shlobj.h>

#include <machine/MachineTest.h>

#include <string>

namespace {

using ShellFoldersTest = machine::MachineTest;

TEST_F(ShellFoldersTest, TheFontsFolderHoldsTheMachinesFonts) {
  WCHAR path[MAX_PATH] = {};
  // The token -1 is the default user in the Windows API.
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_FONTS, reinterpret_cast<HANDLE>(-1), SHGFP_TYPE_DEFAULT, path), S_OK);
  EXPECT_EQ(std::u16string(path), u"C:\\Windows\\Fonts");
  WIN32_FIND_DATAW found{};
  // At least one .ttf must be there, so the folder is really filled.
  HANDLE find = FindFirstFileW((std::u16string(path) + u"\\*.ttf").c_str(), &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  FindClose(find);
  // An unknown folder id and a null output buffer are both refused.
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x7F, nullptr, SHGFP_TYPE_DEFAULT, path), E_INVALIDARG);
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_FONTS, nullptr, SHGFP_TYPE_DEFAULT, nullptr), E_INVALIDARG);
}

TEST_F(ShellFoldersTest, CommonDataAndProgramFilesFoldersAndTheirCreation) {
  WCHAR path[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
  EXPECT_EQ(std::u16string(path), u"C:\\ProgramData");
  // The path is returned but not made until CSIDL_FLAG_CREATE is given below.
  EXPECT_EQ(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES) << "only created when asked";
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path),
            S_OK);
  EXPECT_EQ(GetFileAttributesW(path), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  // This test program is a 32-bit program on 64-bit Windows.
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
  EXPECT_EQ(std::u16string(path), u"C:\\Program Files (x86)");
}

// The caller's profile: C:\Users\<name>, its local application data below
// AppData\Local (the temporary folder's parent), its documents beside.
TEST_F(ShellFoldersTest, TheCallersLocalDataAndDocumentsFoldersLieInItsProfile) {
  WCHAR path[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
  const std::u16string local(path);
  ASSERT_EQ(local.rfind(u"C:\\Users\\", 0), 0u) << local.size();
  // "C:\Users\" is 9 characters, so the next backslash ends the account name. For example,
  // C:\Users\interactive\AppData\Local gives C:\Users\interactive.
  const std::u16string profile = local.substr(0, local.find(u'\\', 9));
  EXPECT_EQ(local, profile + u"\\AppData\\Local");
  WCHAR temp[MAX_PATH] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  // GetTempPathW ends its path with a backslash.
  EXPECT_EQ(std::u16string(temp), local + u"\\Temp\\");

  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
  EXPECT_EQ(std::u16string(path), profile + u"\\Documents");
  EXPECT_EQ(GetFileAttributesW(path), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

TEST_F(ShellFoldersTest, CreatingAFolderPathAnswersWhatWasThere) {
  // Blocked holds a plain file for the collision cases below.
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Blocked", nullptr));
  HANDLE file = CreateFileW(u"C:\\Blocked\\file", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  const struct {
    const char16_t *path;
    int result;
  } cases[] = {
      {u"C:\\ProgramData\\A\\B\\C", ERROR_SUCCESS},
      {u"c:\\programdata\\a\\b\\c\\", ERROR_ALREADY_EXISTS},
      {u"C:\\ProgramData\\A\\B\\D", ERROR_SUCCESS},
      {u"C:\\Blocked\\file", ERROR_FILE_EXISTS},
      {u"C:\\Blocked\\file\\below", ERROR_PATH_NOT_FOUND},
      {u"relative\\folder", ERROR_BAD_PATHNAME},
  };
  // A differently cased path with a trailing backslash counts as the existing folder. A file in
  // the way gives ERROR_FILE_EXISTS, a path below a file gives ERROR_PATH_NOT_FOUND, and a
  // relative path gives ERROR_BAD_PATHNAME.
  for (const auto &c : cases) {
    // Clearing the error first ensures that the last error checked below was set by this call and
    // not left over.
    SetLastError(0);
    EXPECT_EQ(SHCreateDirectoryExW(nullptr, c.path, nullptr), c.result) << std::u16string(c.path).size();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.result));
  }
  EXPECT_EQ(GetFileAttributesW(u"C:\\ProgramData\\A\\B\\D"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

// The test process is the interactive user; a program started as another
// account gets that account's folder (the bootstrapper's test shows the
// administrator's).
TEST_F(ShellFoldersTest, SystemFoldersAndTheAccountsTemporaryFolder) {
  WCHAR path[MAX_PATH + 1] = {};
  // "C:\Windows\system32" is 19 characters, and the length returned leaves out the terminator.
  EXPECT_EQ(GetSystemDirectoryW(path, MAX_PATH), 19u);
  EXPECT_EQ(std::u16string(path), u"C:\\Windows\\system32");
  EXPECT_EQ(GetSystemDirectoryW(path, 19), 20u) << "too short: the size with the terminator";
  EXPECT_EQ(GetWindowsDirectoryW(path, MAX_PATH), 10u);
  EXPECT_EQ(std::u16string(path), u"C:\\Windows");

  const std::u16string interactive = u"C:\\Users\\interactive\\AppData\\Local\\Temp\\";
  EXPECT_EQ(GetTempPathW(MAX_PATH + 1, path), interactive.size());
  EXPECT_EQ(std::u16string(path), interactive);
  EXPECT_EQ(GetFileAttributesW(path), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY)) << "made at boot";
  // A 5-character buffer is too small, so the needed size, with the terminator, is returned.
  EXPECT_EQ(GetTempPathW(5, path), interactive.size() + 1);
  // Windows' order: TMP, then TEMP; a host path in them is passed over.
  SetEnvironmentVariableW(u"TMP", u"/var/tmp");
  SetEnvironmentVariableW(u"TEMP", u"D:\\Scratch");
  // "D:\Scratch" is 10 characters, plus the appended backslash makes 11.
  EXPECT_EQ(GetTempPathW(MAX_PATH + 1, path), 11u);
  EXPECT_EQ(std::u16string(path), u"D:\\Scratch\\");
  // Removing both variables restores the default for later tests.
  SetEnvironmentVariableW(u"TMP", nullptr);
  SetEnvironmentVariableW(u"TEMP", nullptr);

  // The system's variables, by this 32-bit program's view, unless set.
  const struct {
    const char16_t *name;
    const char16_t *value;
  } variables[] = {{u"PROGRAMFILES", u"C:\\Program Files (x86)"},
                   {u"CommonProgramFiles", u"C:\\Program Files (x86)\\Common Files"},
                   {u"SystemRoot", u"C:\\Windows"},
                   {u"ProgramData", u"C:\\ProgramData"}};
  for (const auto &variable : variables) {
    ASSERT_GT(GetEnvironmentVariableW(variable.name, path, MAX_PATH + 1), 0u);
    EXPECT_EQ(std::u16string(path), variable.value);
  }
  // The value set under "ProgramFiles" is read back as "PROGRAMFILES", so names match without
  // regard to case, and a set value overrides the system one.
  SetEnvironmentVariableW(u"ProgramFiles", u"D:\\Apps");
  GetEnvironmentVariableW(u"PROGRAMFILES", path, MAX_PATH + 1);
  EXPECT_EQ(std::u16string(path), u"D:\\Apps");
  SetEnvironmentVariableW(u"ProgramFiles", nullptr);
}

}  // namespace
