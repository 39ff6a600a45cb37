/*
 * Tests the layer that turns Win32 paths into normalised C: drive paths and maps them onto a host
 * folder. Table cases feed NormalizeWindowsPath a path and a current directory, and FileNamesEqual
 * is checked for case folding. The DrivePathTest fixture builds a small drive under
 * DriveRoot(root_) for each test. Against that drive, ResolveDrivePath and WindowsPathOfHost are
 * checked in both directions. The fixture's SetUp creates a fresh temporary folder before every
 * test, and TearDown removes it.
 */
#include <machine/DrivePath.h>
#include <machine/Text.h>
#include <winerror.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <stdlib.h>

#include "machine/TempFolder.h"

namespace machine {
namespace {

TEST(WindowsPath, FollowsTheWin32NormalisationRules) {
  // A component of exactly kMaxComponentUnits units is accepted; one more unit gives
  // ERROR_FILENAME_EXCED_RANGE in the last case.
  const std::u16string longName(kMaxComponentUnits, u'n');
  struct Case {
    std::u16string path;
    std::u16string currentDirectory;
    uint32_t error;
    std::u16string text;
  } cases[] = {
      {u"C:\\temp\\test-file.txt", u"C:\\", 0, u"C:\\temp\\test-file.txt"},
      {u"c:\\", u"C:\\", 0, u"C:\\"},
      {u"C:/a/b", u"C:\\", 0, u"C:\\a\\b"},
      {u"C:\\a\\\\\\b\\", u"C:\\", 0, u"C:\\a\\b"},
      {u"C:\\a\\b\\..\\c", u"C:\\", 0, u"C:\\a\\c"},
      {u"C:\\a\\.\\b", u"C:\\", 0, u"C:\\a\\b"},
      {u"C:\\..\\..\\etc\\passwd", u"C:\\", 0, u"C:\\etc\\passwd"},
      {u"C:\\a\\file.txt. . ", u"C:\\", 0, u"C:\\a\\file.txt"},
      {u"C:\\a.\\...\\b", u"C:\\", 0, u"C:\\a\\b"},
      {u" C:\\x", u"C:\\w", ERROR_INVALID_NAME, u""},
      {u"x\\y", u"C:\\w", 0, u"C:\\w\\x\\y"},
      {u"..\\..\\..\\x", u"C:\\w", 0, u"C:\\x"},
      {u"\\x", u"C:\\w", 0, u"C:\\x"},
      {u"C:x", u"C:\\w", 0, u"C:\\w\\x"},
      {u"C:", u"C:\\w", 0, u"C:\\w"},
      {u"\\\\?\\C:\\a\\b. ", u"C:\\", 0, u"C:\\a\\b. "},
      {u"\\\\?\\c:\\a\\", u"C:\\", 0, u"C:\\a"},
      {u"\\\\.\\C:\\a\\..\\b", u"C:\\", 0, u"C:\\b"},
      {u"//?/C:/a", u"C:\\", 0, u"C:\\a"},
      {u"C:\\" + longName, u"C:\\", 0, u"C:\\" + longName},
      {u"", u"C:\\", ERROR_PATH_NOT_FOUND, u""},
      {u"D:\\a", u"C:\\", ERROR_PATH_NOT_FOUND, u""},
      {u"D:a", u"C:\\", ERROR_PATH_NOT_FOUND, u""},
      {u"\\\\.\\pipe\\x", u"C:\\", ERROR_PATH_NOT_FOUND, u""},
      {u"\\\\?\\D:\\a", u"C:\\", ERROR_PATH_NOT_FOUND, u""},
      {u"x", u"", ERROR_PATH_NOT_FOUND, u""},
      {u"\\\\server\\share\\x", u"C:\\", ERROR_BAD_NETPATH, u""},
      {u"\\\\?\\UNC\\server\\share", u"C:\\", ERROR_BAD_NETPATH, u""},
      {u"\\\\?\\C:\\a\\..\\b", u"C:\\", ERROR_INVALID_NAME, u""},
      {u"\\\\?\\C:\\a\\.\\b", u"C:\\", ERROR_INVALID_NAME, u""},
      {u"\\\\?\\C:\\a\\\\b", u"C:\\", ERROR_INVALID_NAME, u""},
      {u"\\\\?\\C:\\a/b", u"C:\\", ERROR_INVALID_NAME, u""},
      {u"C:\\a<b", u"C:\\", ERROR_INVALID_NAME, u""},
      {u"C:\\a:stream", u"C:\\", ERROR_INVALID_NAME, u""},
      {u"C:\\a*", u"C:\\", ERROR_INVALID_NAME, u""},
      {std::u16string(u"C:\\a\x01", 5), u"C:\\", ERROR_INVALID_NAME, u""},
      {u"C:\\" + longName + u"n", u"C:\\", ERROR_FILENAME_EXCED_RANGE, u""},
  };
  // For example, "..\..\..\x" against current directory C:\w climbs no higher than the root and
  // becomes C:\x.
  for (const Case &c : cases) {
    WindowsPath path = NormalizeWindowsPath(c.path, c.currentDirectory);
    EXPECT_EQ(path.error, c.error) << ToUtf8(c.path);
    // Failing cases expect empty text, so Text() is compared only on success.
    if (c.error == 0) {
      EXPECT_EQ(ToUtf8(path.Text()), ToUtf8(c.text)) << ToUtf8(c.path);
    }
  }
}

// Folding covers non-ASCII letters such as ü and Ü; names of different lengths never match.
TEST(WindowsPath, FoldsFileNamesWithoutCase) {
  EXPECT_TRUE(FileNamesEqual(u"Broker.EXE", u"broker.exe"));
  EXPECT_TRUE(FileNamesEqual(u"\u00fcber", u"\u00dcBER"));
  EXPECT_FALSE(FileNamesEqual(u"a", u"b"));
  EXPECT_FALSE(FileNamesEqual(u"ab", u"a"));
}

class DrivePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty result means the folder could not be made, and the ASSERT ends the test there.
    const std::string folder = machine::MakeTempFolder("tvp-");
    ASSERT_FALSE(folder.empty());
    root_ = folder;
    // "dup/a" and "dup/A" coexist only on a case-sensitive host. The UTF-8 name is split into two
    // literals because a hex escape would otherwise swallow the following "be".
    for (const char *file : {"Program Files/Tavra/Broker.exe", "dup/a", "dup/A",
                             "\xC3\xBC"
                             "ber/f"}) {
      // Files go under DriveRoot(root_), while the resolver is handed root_ itself.
      std::filesystem::path path = DriveRoot(root_) + "/" + file;
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path) << "x";
    }
  }
  // remove_all deletes the /etc link made by one test without following it.
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string root_;
};

TEST_F(DrivePathTest, MatchesExistingComponentsWithoutCase) {
  // Each existing component is matched without case, and the result takes the on-disk spelling
  // with an uppercase drive letter.
  DrivePath path = ResolveDrivePath(root_, u"c:\\PROGRAM FILES\\tavra\\broker.EXE");
  ASSERT_EQ(path.error, 0u);
  EXPECT_TRUE(path.Exists());
  EXPECT_EQ(path.hostPath, DriveRoot(root_) + "/Program Files/Tavra/Broker.exe");
  EXPECT_EQ(ToUtf8(path.windowsPath), "C:\\Program Files\\Tavra\\Broker.exe");
  // Mapping the host path back gives the same Windows path.
  EXPECT_EQ(WindowsPathOfHost(root_, path.hostPath), path.windowsPath);
  EXPECT_EQ(ResolveDrivePath(root_, u"C:\\\u00dcBER\\F").hostPath, DriveRoot(root_) +
                                                                       "/\xC3\xBC"
                                                                       "ber/f");
}

// Both "a" and "A" match without case, so the exact spelling decides; "DUP" has only "dup" to
// match.
TEST_F(DrivePathTest, PrefersTheExactSpellingWhenSeveralMatch) {
  EXPECT_EQ(ResolveDrivePath(root_, u"C:\\DUP\\a").hostPath, DriveRoot(root_) + "/dup/a");
  EXPECT_EQ(ResolveDrivePath(root_, u"C:\\DUP\\A").hostPath, DriveRoot(root_) + "/dup/A");
}

TEST_F(DrivePathTest, KeepsMissingComponentsAsGivenAndNamesTheError) {
  // The missing last component keeps its given spelling. Because its parent exists, the error is
  // file-not-found rather than path-not-found.
  DrivePath file = ResolveDrivePath(root_, u"C:\\program files\\TAVRA\\New.txt");
  EXPECT_FALSE(file.Exists());
  EXPECT_TRUE(file.ParentExists());
  EXPECT_EQ(file.MissingError(), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(file.hostPath, DriveRoot(root_) + "/Program Files/Tavra/New.txt");

  DrivePath deep = ResolveDrivePath(root_, u"C:\\Nowhere\\x\\y");
  EXPECT_FALSE(deep.ParentExists());
  EXPECT_EQ(deep.MissingError(), static_cast<uint32_t>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(deep.hostPath, DriveRoot(root_) + "/Nowhere/x/y");
}

TEST_F(DrivePathTest, NeverFollowsALinkOutOfTheDrive) {
  // A link inside the drive pointing at the host's /etc; resolving through it is denied rather
  // than followed.
  std::filesystem::create_directory_symlink("/etc", DriveRoot(root_) + "/etc");
  EXPECT_EQ(ResolveDrivePath(root_, u"C:\\etc\\passwd").error, static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(WindowsPathOfHost(root_, "/etc/passwd"), std::nullopt);
  // A host path that only shares the drive root's text as a prefix, with no separator after it,
  // maps to no Windows path.
  EXPECT_EQ(WindowsPathOfHost(root_, DriveRoot(root_) + "x/y"), std::nullopt);
}

}  // namespace
}  // namespace machine
