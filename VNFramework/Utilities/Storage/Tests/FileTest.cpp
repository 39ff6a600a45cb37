// VN::File and the path functions on a machine's drive: the open flags, the
// thrown texts, shared descriptors and deletion, and the folder helpers.
#include <gtest/gtest.h>

#include <machine/MachineTest.h>

#include <stdexcept>
#include <string>

#include "ObjectBase/Exception.h"
#include "Utilities/Storage/File.h"
#include "Utilities/Storage/PathFunctions.h"

namespace {

using VN::File;
using StringW = VN::StringT<WCHAR, char>;

// Each test runs MachineTest's own set-up first and then requires EnsureFolder to return 0 for
// C:\Work, so every file below can be placed in that folder.
class FileTest : public machine::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ASSERT_EQ(VN::EnsureFolder(u"C:\\Work"), 0);
  }
  // The message of the runtime error that the call throws ("" when none).
  template <typename Call>
  static std::string Thrown(Call call) {
    // Only std::runtime_error and its subclasses are caught. Any other exception propagates and
    // fails the test, and a call that returns normally yields the empty string.
    try {
      call();
    } catch (const std::runtime_error &e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(FileTest, FlagsDecideCreationExclusivityAndWriting) {
  // Before a.bin exists, flags without kCreate make the open fail, and the thrown text begins with
  // the failing call, open.
  EXPECT_EQ(Thrown([] { File(u"C:\\Work\\a.bin", u"", 0); }),
            "Runtime Error : open : VN::File::Open : Utilities\\Storage\\VNFile : Line 424");
  {
    // Folder and name are passed separately here and joined by File; kCreate with kExclusive
    // succeeds because a.bin does not exist yet.
    File file(u"C:\\Work", u"a.bin", File::kCreate | File::kExclusive | File::kReadWrite);
    // With -1 as the position, all 10 bytes are written; this is the length that the read-only
    // reopen sees below.
    EXPECT_EQ(file.Write("0123456789", 10, -1), 10);
    // Open on a File that already holds a file returns 1, and the first file stays open.
    EXPECT_EQ(file.Open(u"C:\\Work\\other.bin", u"", File::kCreate), 1) << "an open file stays open";
  }
  // The path differs only in case, so on this drive it names the same a.bin, and kExclusive makes
  // the open fail.
  EXPECT_EQ(Thrown([] { File(u"C:\\work\\A.BIN", u"", File::kCreate | File::kExclusive); }),
            "Runtime Error : open : VN::File::Open : Utilities\\Storage\\VNFile : Line 424");
  // An empty path is refused with its own message, which names no system call.
  EXPECT_EQ(Thrown([] { File(u"", u"", 0); }),
            "Runtime Error : invalid pathname : VN::File::Open : Utilities\\Storage\\VNFile : Line 296");

  // kCreate without kReadWrite opens read-only.
  File readOnly(u"C:\\WORK\\a.bin", u"", File::kCreate);
  EXPECT_EQ(readOnly.GetLength(), 10) << "create alone keeps the contents";
  char buffer[16] = {};
  // Reading 4 bytes at position 6 of "0123456789" gives the last four. The next read, with -1,
  // continues from position 10, the end, and returns 0.
  EXPECT_EQ(readOnly.Read(buffer, 4, 6), 4);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(readOnly.Read(buffer, 4, -1), 0) << "at the end of the file";
  EXPECT_EQ(Thrown([&] { readOnly.Write("x", 1, 0); }),
            "Runtime Error : file is read only : VN::File::Write : Utilities\\Storage\\VNFile : Line 600");
  EXPECT_EQ(Thrown([&] { readOnly.Trunc(0); }),
            "Runtime Error : file is read only : VN::File::Trunc : Utilities\\Storage\\VNFile : Line 145");
  // A position of -7 goes to lseek, and its failure is thrown from Read.
  EXPECT_EQ(Thrown([&] { readOnly.Read(buffer, 1, -7); }),
            "Runtime Error : lseek : VN::File::Read : Utilities\\Storage\\VNFile : Line 478");
  // Seek reports a bad position by returning -1 instead of throwing.
  EXPECT_EQ(readOnly.Seek(-1, SEEK_SET), -1);
  readOnly.Close();
  EXPECT_EQ(Thrown([&] { readOnly.GetLength(); }),
            "Runtime Error : file is not open : VN::File::GetLength : Utilities\\Storage\\VNFile : Line 115");
}

// kDeleteOnClose removes the file only once no File sharing it remains open.
TEST_F(FileTest, DeleteOnCloseWaitsForTheLastUser) {
  auto first =
      std::make_unique<File>(u"C:\\Work\\temp.bin", u"", File::kCreate | File::kReadWrite | File::kDeleteOnClose);
  File second(*first);
  // The new file is empty, so Trunc(3) sets its length to 3, which the copy reads back after the
  // first holder is gone.
  EXPECT_EQ(first->Trunc(3), 0);
  first.reset();
  // Destroying the first File leaves the file on the drive, and a differently cased path still
  // finds it.
  EXPECT_TRUE(VN::FileExists(u"c:\\work\\TEMP.bin")) << "the second user still holds it";
  EXPECT_EQ(second.GetLength(), 3);
  second.Close();
  EXPECT_FALSE(VN::FileExists(u"C:\\Work\\temp.bin"));
}

TEST_F(FileTest, PathFunctions) {
  // Each of ':', '/', '(' and ')' becomes '_', so "a:b/c(1)" turns into "a_b_c_1_".
  EXPECT_EQ(VN::MakeValidFileName(u"a:b/c(1)"), StringW(u"a_b_c_1_"));
  // With true, the last part is taken as a file name, so only C:\a and C:\a\b are made as folders.
  EXPECT_TRUE(VN::CreatePath(u"C:\\a\\b\\c", true));
  EXPECT_EQ(GetFileAttributesW(u"C:\\a\\b"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesW(u"C:\\a\\b\\c"), INVALID_FILE_ATTRIBUTES) << "the last part is a file";
  // With false, c is made as a folder too, which is the one folder FindFolders finds below.
  EXPECT_TRUE(VN::CreatePath(u"C:\\a\\b\\c", false));
  // EnsureFolder returns 1 for a folder that already exists, where SetUp expected 0 on creation;
  // the path matches regardless of case.
  EXPECT_EQ(VN::EnsureFolder(u"c:\\A\\B"), 1);
  { File(u"C:\\a\\b\\x.xml", u"", File::kCreate); }
  { File(u"C:\\a\\b\\y.xml", u"", File::kCreate); }
  EXPECT_EQ(VN::EnsureFolder(u"C:\\a\\b\\x.xml"), E_FAIL);
  // The stored case of each part is returned, not the case that was asked for.
  EXPECT_EQ(VN::GetLongPath(u"c:\\a\\B\\X.XML"), StringW(u"C:\\a\\b\\x.xml"));
  EXPECT_EQ(VN::GetLongPath(u"C:\\a\\none"), StringW(u"C:\\a\\none")) << "no long form: unchanged";

  VN::StringArrayW found;
  // FindFiles returns the count and fills the array with full paths.
  EXPECT_EQ(VN::FindFiles(u"C:\\a\\b", u"*.xml", found), 2);
  ASSERT_EQ(found.GetCount(), 2);
  EXPECT_EQ(*found.GetAt(0), StringW(u"C:\\a\\b\\x.xml"));
  // The same array is refilled, so index 0 now holds the folder c.
  EXPECT_EQ(VN::FindFolders(u"C:\\a\\b", found), 1);
  EXPECT_EQ(*found.GetAt(0), StringW(u"C:\\a\\b\\c"));
  // For a missing folder, FindFiles returns E_NOTIMPL and leaves the array empty, while
  // FindFolders returns E_INVALIDARG.
  EXPECT_EQ(VN::FindFiles(u"C:\\missing", u"*", found), E_NOTIMPL);
  EXPECT_EQ(found.GetCount(), 0);
  EXPECT_EQ(VN::FindFolders(u"C:\\missing", found), E_INVALIDARG);
}

}  // namespace
