// Contract tests of the machine's shell folders.
#include <windows.h>
#include <shlobj.h>

#include <machine/MachineTest.h>

#include <string>

namespace {

using ShellFoldersTest = machine::MachineTest;

// The test checks that the fonts folder's path is as expected and holds at least one TrueType
// file, and that both the id 0x7F and a null output buffer are refused with E_INVALIDARG.
TEST_F(ShellFoldersTest, TheFontsFolderHoldsTheMachinesFonts) {
  WCHAR path[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_FONTS, reinterpret_cast<HANDLE>(-1), SHGFP_TYPE_DEFAULT, path), S_OK);
  EXPECT_EQ(std::u16string(path), u"C:\\Windows\\Fonts");
  WIN32_FIND_DATAW found{};
  // FindFirstFileW returns INVALID_HANDLE_VALUE when nothing matches, so the assertion fails on a
  // folder without .ttf files; the handle is closed at once because only the file's existence
  // matters.
  HANDLE find = FindFirstFileW((std::u16string(path) + u"\\*.ttf").c_str(), &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  FindClose(find);
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x7F, nullptr, SHGFP_TYPE_DEFAULT, path), E_INVALIDARG);
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_FONTS, nullptr, SHGFP_TYPE_DEFAULT, nullptr), E_INVALIDARG);
}

}  // namespace
