// Contract tests of the runtime's descriptor functions and the Win32 file
// and folder calls over "C:\" paths: any case finds a file, and failures give
// the documented results.
#include <windows.h>
#include <corecrt_io.h>

#include <machine/MachineTest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

using FileSystemTest = machine::MachineTest;

// _O_BINARY is always added, and the permission bits matter only when the file is created; a
// failure shows as -1 because _wsopen_s sets fd to -1, and its error code is dropped.
int OpenFile(const char16_t *path, int flags) {
  int fd = -1;
  _wsopen_s(&fd, path, flags | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE);
  return fd;
}

TEST_F(FileSystemTest, DescriptorsReadWriteSeekAndSizeFilesFoundInAnyCase) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Data", nullptr));
  int fd = OpenFile(u"C:\\Data\\Settings.ini", _O_RDWR | _O_CREAT | _O_EXCL);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(_write(fd, "hello", 5), 5);
  EXPECT_EQ(_close(fd), 0);

  fd = OpenFile(u"c:\\DATA\\settings.INI", _O_RDWR);
  ASSERT_GE(fd, 0) << "any case finds the file";
  char buffer[8] = {};
  // Only 5 bytes were written, so an 8-byte read returns 5, and the next read, at the end of the
  // file, returns 0.
  EXPECT_EQ(_read(fd, buffer, 8), 5);
  EXPECT_EQ(_read(fd, buffer, 8), 0) << "a read past the end";
  EXPECT_EQ(_lseek(fd, 1, SEEK_SET), 1);
  EXPECT_EQ(_lseek(fd, -5, SEEK_SET), -1) << "a seek before the start fails";
  EXPECT_EQ(errno, EINVAL);
  // Cutting the file to 2 bytes leaves "he", and _fstat then reports that size.
  EXPECT_EQ(_chsize(fd, 2), 0);
  struct _stat status {};
  EXPECT_EQ(_fstat(fd, &status), 0);
  EXPECT_EQ(status.st_size, 2);
  EXPECT_EQ(_close(fd), 0);

  int missing = 0;
  // _wsopen_s returns the errno value itself and still sets the descriptor to -1.
  EXPECT_EQ(_wsopen_s(&missing, u"C:\\Data\\none.ini", _O_RDONLY, _SH_DENYNO, _S_IREAD), ENOENT);
  EXPECT_EQ(missing, -1);
  // With _O_EXCL, a name that differs only in letter case still matches the existing file.
  EXPECT_EQ(_wsopen_s(&missing, u"C:\\data\\SETTINGS.ini", _O_RDWR | _O_CREAT | _O_EXCL, _SH_DENYNO, _S_IWRITE),
            EEXIST);
  EXPECT_EQ(_wunlink(u"C:\\DATA\\SETTINGS.INI"), 0);
  // The first unlink, in a different case, removed the file, so a second one fails.
  EXPECT_EQ(_wunlink(u"C:\\Data\\settings.ini"), -1);
}

// A file of 2 GiB has no 32-bit size or position: the calls fail instead
// of answering a wrapped value.
TEST_F(FileSystemTest, SizesAndPositionsBeyondTwoGigabytesFail) {
  // 0x7FFFFFFF is the largest size a signed 32-bit value holds; the one-byte write at that end
  // position makes the file 0x80000000 bytes, which 32-bit st_size and _lseek's long result can't
  // hold.
  int fd = OpenFile(u"C:\\Large.bin", _O_RDWR | _O_CREAT | _O_EXCL);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(_chsize(fd, 0x7FFFFFFF), 0);  // sparse: no disk space taken
  struct _stat status {};
  ASSERT_EQ(_fstat(fd, &status), 0);
  EXPECT_EQ(status.st_size, 0x7FFFFFFF);
  EXPECT_EQ(_lseek(fd, 0, SEEK_END), 0x7FFFFFFF);
  ASSERT_EQ(_write(fd, "x", 1), 1);
  // errno is cleared so each check sees only the value the failing call sets.
  errno = 0;
  EXPECT_EQ(_fstat(fd, &status), -1);
  EXPECT_EQ(errno, EOVERFLOW);
  errno = 0;
  EXPECT_EQ(_lseek(fd, 0, SEEK_END), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(_close(fd), 0);
  EXPECT_EQ(_wunlink(u"C:\\Large.bin"), 0);
}

TEST_F(FileSystemTest, AttributesFoldersAndLongPaths) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Skins", nullptr));
  EXPECT_FALSE(CreateDirectoryW(u"c:\\skins", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // CreateDirectoryW makes only the last part of the path, so a missing parent gives
  // ERROR_PATH_NOT_FOUND.
  EXPECT_FALSE(CreateDirectoryW(u"C:\\a\\b", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  int fd = OpenFile(u"C:\\Skins\\Dark.xml", _O_RDWR | _O_CREAT);
  ASSERT_GE(fd, 0);
  _close(fd);
  struct Case {
    const char16_t *path;
    DWORD attributes;
    DWORD error;
  } cases[] = {
      {u"C:\\SKINS", FILE_ATTRIBUTE_DIRECTORY, 0},
      {u"C:\\skins\\DARK.XML", FILE_ATTRIBUTE_ARCHIVE, 0},
      {u"C:\\skins\\light.xml", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
      {u"C:\\none\\light.xml", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
  };
  for (const Case &c : cases) {
    // The last error is cleared so a row's error check can't pass on a value left by an earlier
    // call.
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesW(c.path), c.attributes);
    if (c.error) {
      EXPECT_EQ(GetLastError(), c.error) << "case " << (&c - cases);
    }
  }
  WCHAR longPath[MAX_PATH];
  // The stored case is returned; 17 characters, without the terminator, fit in
  // "C:\Skins\Dark.xml", and a 17-character buffer leaves no room for the terminator, so the call
  // answers 18, the size needed.
  EXPECT_EQ(GetLongPathNameW(u"c:\\skins\\dark.xml", longPath, MAX_PATH), 17u);
  EXPECT_EQ(std::u16string(longPath), u"C:\\Skins\\Dark.xml");
  EXPECT_EQ(GetLongPathNameW(u"c:\\skins\\dark.xml", longPath, 17), 18u) << "too small: the size needed";
  EXPECT_EQ(GetLongPathNameW(u"c:\\skins\\none.xml", longPath, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileSystemTest, FindListsMatchesInNameOrderThenNoMoreFiles) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Fonts", nullptr));
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Fonts\\Sub", nullptr));
  for (const char16_t *name : {u"C:\\Fonts\\b.ttf", u"C:\\Fonts\\A.TTF", u"C:\\Fonts\\c.txt"}) {
    int fd = OpenFile(name, _O_RDWR | _O_CREAT);
    ASSERT_GE(fd, 0);
    _close(fd);
  }
  // The lambda collects every match until FindNextFileW fails, and that failure must be
  // ERROR_NO_MORE_FILES; a pattern with no match gives an empty list.
  auto list = [](const char16_t *pattern) {
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(pattern, &data);
    if (search == INVALID_HANDLE_VALUE) return names;
    do names.push_back(data.cFileName);
    while (FindNextFileW(search, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    FindClose(search);
    return names;
  };
  EXPECT_EQ(list(u"c:\\fonts\\*.ttf"), (std::vector<std::u16string>{u"A.TTF", u"b.ttf"}));
  // The names come back in order without regard to letter case: "." and ".." first, then A, b, c,
  // and Sub last.
  EXPECT_EQ(list(u"C:\\Fonts\\*"), (std::vector<std::u16string>{u".", u"..", u"A.TTF", u"b.ttf", u"c.txt", u"Sub"}));
  WIN32_FIND_DATAW data;
  // An existing folder with no match gives ERROR_FILE_NOT_FOUND, while a missing folder gives
  // ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(FindFirstFileW(u"C:\\Fonts\\*.otf", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FindFirstFileW(u"C:\\Nothing\\*", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

}  // namespace
