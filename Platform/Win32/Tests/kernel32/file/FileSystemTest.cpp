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

// Binary mode is always added so bytes pass through unchanged, and the share mode denies nothing.
// fd starts at -1, so a failed open returns -1 either way.
int OpenFile(const char16_t *path, int flags) {
  int fd = -1;
  _wsopen_s(&fd, path, flags | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE);
  return fd;
}

// The file is created under one spelling and reopened under another to show that lookups ignore
// case.
TEST_F(FileSystemTest, DescriptorsReadWriteSeekAndSizeFilesFoundInAnyCase) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Data", nullptr));
  int fd = OpenFile(u"C:\\Data\\Settings.ini", _O_RDWR | _O_CREAT | _O_EXCL);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(_write(fd, "hello", 5), 5);
  EXPECT_EQ(_close(fd), 0);

  fd = OpenFile(u"c:\\DATA\\settings.INI", _O_RDWR);
  ASSERT_GE(fd, 0) << "any case finds the file";
  char buffer[8] = {};
  // The 8-byte reads get all 5 bytes and then 0 at end of file; _chsize then cuts the file to 2
  // bytes and _fstat reports the new size.
  EXPECT_EQ(_read(fd, buffer, 8), 5);
  EXPECT_EQ(_read(fd, buffer, 8), 0) << "a read past the end";
  EXPECT_EQ(_lseek(fd, 1, SEEK_SET), 1);
  EXPECT_EQ(_lseek(fd, -5, SEEK_SET), -1) << "a seek before the start fails";
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(_chsize(fd, 2), 0);
  struct _stat status {};
  EXPECT_EQ(_fstat(fd, &status), 0);
  EXPECT_EQ(status.st_size, 2);
  EXPECT_EQ(_close(fd), 0);

  int missing = 0;
  // _wsopen_s returns the errno value itself and leaves the descriptor at -1. The EEXIST case uses
  // a different case spelling, so an exclusive create also matches names without regard to case.
  EXPECT_EQ(_wsopen_s(&missing, u"C:\\Data\\none.ini", _O_RDONLY, _SH_DENYNO, _S_IREAD), ENOENT);
  EXPECT_EQ(missing, -1);
  EXPECT_EQ(_wsopen_s(&missing, u"C:\\data\\SETTINGS.ini", _O_RDWR | _O_CREAT | _O_EXCL, _SH_DENYNO, _S_IWRITE),
            EEXIST);
  // The first unlink removes the file under any spelling, so the second has nothing to remove.
  EXPECT_EQ(_wunlink(u"C:\\DATA\\SETTINGS.INI"), 0);
  EXPECT_EQ(_wunlink(u"C:\\Data\\settings.ini"), -1);
}

// A file of 2 GiB has no 32-bit size or position: the calls fail instead
// of answering a wrapped value.
TEST_F(FileSystemTest, SizesAndPositionsBeyondTwoGigabytesFail) {
  int fd = OpenFile(u"C:\\Large.bin", _O_RDWR | _O_CREAT | _O_EXCL);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(_chsize(fd, 0x7FFFFFFF), 0);  // sparse: no disk space taken
  struct _stat status {};
  ASSERT_EQ(_fstat(fd, &status), 0);
  EXPECT_EQ(status.st_size, 0x7FFFFFFF);
  // Seeking to the end leaves the position at 0x7FFFFFFF, the largest 32-bit signed value, so the
  // one byte written next makes the file too large for a 32-bit size.
  EXPECT_EQ(_lseek(fd, 0, SEEK_END), 0x7FFFFFFF);
  ASSERT_EQ(_write(fd, "x", 1), 1);
  // errno is cleared before each failing call so each check sees the value that call set:
  // EOVERFLOW for _fstat and EINVAL for _lseek.
  errno = 0;
  EXPECT_EQ(_fstat(fd, &status), -1);
  EXPECT_EQ(errno, EOVERFLOW);
  errno = 0;
  EXPECT_EQ(_lseek(fd, 0, SEEK_END), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(_close(fd), 0);
  EXPECT_EQ(_wunlink(u"C:\\Large.bin"), 0);
}

// Folder names also match without regard to case, so creating c:\skins after C:\Skins fails with
// ERROR_ALREADY_EXISTS. CreateDirectoryW makes one level only, so C:\a\b fails while C:\a does not
// exist.
TEST_F(FileSystemTest, AttributesFoldersAndLongPaths) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Skins", nullptr));
  EXPECT_FALSE(CreateDirectoryW(u"c:\\skins", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryW(u"C:\\a\\b", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  int fd = OpenFile(u"C:\\Skins\\Dark.xml", _O_RDWR | _O_CREAT);
  ASSERT_GE(fd, 0);
  _close(fd);
  // An error of 0 means the last error is not checked; a new file reports FILE_ATTRIBUTE_ARCHIVE
  // alone.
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
    // Clearing the last error before each call keeps an earlier case's error from satisfying a
    // later check.
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesW(c.path), c.attributes);
    if (c.error) {
      EXPECT_EQ(GetLastError(), c.error) << "case " << (&c - cases);
    }
  }
  WCHAR longPath[MAX_PATH];
  // GetLongPathNameW returns the stored spelling of each part and its length without the
  // terminator, 17. Given only 17 units there is no room for the terminator, so it returns 18, the
  // size needed.
  EXPECT_EQ(GetLongPathNameW(u"c:\\skins\\dark.xml", longPath, MAX_PATH), 17u);
  EXPECT_EQ(std::u16string(longPath), u"C:\\Skins\\Dark.xml");
  EXPECT_EQ(GetLongPathNameW(u"c:\\skins\\dark.xml", longPath, 17), 18u) << "too small: the size needed";
  EXPECT_EQ(GetLongPathNameW(u"c:\\skins\\none.xml", longPath, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Find results are sorted by name regardless of case (A.TTF before b.ttf), and a * pattern also
// lists . and .. first. A pattern with no match fails with ERROR_FILE_NOT_FOUND, while a missing
// folder fails with ERROR_PATH_NOT_FOUND.
TEST_F(FileSystemTest, FindListsMatchesInNameOrderThenNoMoreFiles) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Fonts", nullptr));
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Fonts\\Sub", nullptr));
  for (const char16_t *name : {u"C:\\Fonts\\b.ttf", u"C:\\Fonts\\A.TTF", u"C:\\Fonts\\c.txt"}) {
    int fd = OpenFile(name, _O_RDWR | _O_CREAT);
    ASSERT_GE(fd, 0);
    _close(fd);
  }
  // Collects every name FindFirstFileW and FindNextFileW return; an empty vector means the first
  // call failed, and a finished listing must leave ERROR_NO_MORE_FILES as the last error.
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
  EXPECT_EQ(list(u"C:\\Fonts\\*"), (std::vector<std::u16string>{u".", u"..", u"A.TTF", u"b.ttf", u"c.txt", u"Sub"}));
  WIN32_FIND_DATAW data;
  EXPECT_EQ(FindFirstFileW(u"C:\\Fonts\\*.otf", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FindFirstFileW(u"C:\\Nothing\\*", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

std::string ReadAll(const char16_t *path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<none>";
  std::string text;
  char buffer[4];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
  CloseHandle(file);
  return text;
}

// GetLastError is checked after successes too: a new file made with CREATE_ALWAYS leaves 0.
TEST_F(FileSystemTest, CreateFileOpensDiskFilesWithEachDisposition) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Data", nullptr));
  HANDLE file = CreateFileW(u"C:\\Data\\a.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), 0u) << "a new file";
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, "hello", 5, &written, nullptr));
  EXPECT_EQ(written, 5u);
  EXPECT_TRUE(CloseHandle(file));
  // A handle closes only once, so the second CloseHandle on the same value fails.
  EXPECT_FALSE(CloseHandle(file)) << "closed once";
  EXPECT_EQ(ReadAll(u"c:\\DATA\\A.BIN"), "hello");

  struct Case {
    const char16_t *path;
    DWORD disposition;
    DWORD error;  // the last error, also of a success
    bool opens;
    const char *after;  // the file's bytes afterwards
  };
  // The rows run in order and share a.bin: only the CREATE_ALWAYS row empties it, so rows placed
  // after it would see an empty file. Opening an existing file with OPEN_ALWAYS or CREATE_ALWAYS
  // succeeds but leaves ERROR_ALREADY_EXISTS, and 9 is not a disposition, so it is refused with
  // ERROR_INVALID_PARAMETER.
  const Case cases[] = {
      {u"C:\\Data\\a.bin", CREATE_NEW, ERROR_FILE_EXISTS, false, "hello"},
      {u"C:\\Data\\a.bin", OPEN_ALWAYS, ERROR_ALREADY_EXISTS, true, "hello"},
      {u"C:\\Data\\a.bin", OPEN_EXISTING, 0, true, "hello"},
      {u"C:\\Data\\a.bin", CREATE_ALWAYS, ERROR_ALREADY_EXISTS, true, ""},
      {u"C:\\Data\\b.bin", OPEN_EXISTING, ERROR_FILE_NOT_FOUND, false, "<none>"},
      {u"C:\\Data\\b.bin", TRUNCATE_EXISTING, ERROR_FILE_NOT_FOUND, false, "<none>"},
      {u"C:\\Missing\\b.bin", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND, false, "<none>"},
      {u"C:\\Data", CREATE_ALWAYS, ERROR_ACCESS_DENIED, false, "<none>"},
      {u"C:\\Data\\c.bin", 9, ERROR_INVALID_PARAMETER, false, "<none>"},
  };
  for (const Case &c : cases) {
    // A value no case expects is set first, so a success must itself write 0 or
    // ERROR_ALREADY_EXISTS for the error check to pass.
    SetLastError(12345);
    HANDLE opened = CreateFileW(c.path, GENERIC_WRITE, 0, nullptr, c.disposition, 0, nullptr);
    EXPECT_EQ(opened != INVALID_HANDLE_VALUE, c.opens) << c.disposition;
    EXPECT_EQ(GetLastError(), c.error) << c.disposition;
    if (opened != INVALID_HANDLE_VALUE) CloseHandle(opened);
    // C:\Data is a folder, not a file, so its contents are not read back.
    if (std::u16string(c.path) != u"C:\\Data") {
      EXPECT_EQ(ReadAll(c.path), c.after) << c.disposition;
    }
  }
  // A read-only handle does not write; overlapped I/O is for pipes and devices.
  file = CreateFileW(u"C:\\Data\\a.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  OVERLAPPED overlapped{};
  char byte;
  EXPECT_FALSE(ReadFile(file, &byte, 1, nullptr, &overlapped));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(file);
}

TEST_F(FileSystemTest, CopyFileReplacesOrRefusesAndRemoveDirectoryTakesOnlyEmptyFolders) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\From", nullptr));
  ASSERT_TRUE(CreateDirectoryW(u"C:\\To", nullptr));
  // Both seed texts are exactly three bytes long, so WriteFile is given 3 for either.
  for (auto [path, text] : {std::pair{u"C:\\From\\new.txt", "new"}, {u"C:\\To\\old.txt", "old"}}) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    WriteFile(file, text, 3, nullptr, nullptr);
    CloseHandle(file);
  }
  struct Case {
    const char16_t *from, *to;
    BOOL failIfExists;
    DWORD error;  // 0: copied
  };
  // The first two rows run in order: the refused copy leaves old.txt alone, and the next row
  // replaces it, which the later read of "new" shows. A folder cannot be a copy source or
  // destination, and both cases give ERROR_ACCESS_DENIED.
  const Case cases[] = {
      {u"C:\\From\\new.txt", u"C:\\To\\old.txt", TRUE, ERROR_FILE_EXISTS},
      {u"C:\\From\\new.txt", u"C:\\To\\old.txt", FALSE, 0},
      {u"C:\\From\\new.txt", u"C:\\To\\copy.txt", TRUE, 0},
      {u"C:\\From\\none.txt", u"C:\\To\\none.txt", FALSE, ERROR_FILE_NOT_FOUND},
      {u"C:\\From\\new.txt", u"C:\\Nowhere\\new.txt", FALSE, ERROR_PATH_NOT_FOUND},
      {u"C:\\From\\new.txt", u"C:\\To", FALSE, ERROR_ACCESS_DENIED},
      {u"C:\\From", u"C:\\To\\folder", FALSE, ERROR_ACCESS_DENIED},
  };
  for (const Case &c : cases) {
    // CopyFileW returning TRUE must match an expected error of 0; the destination length is
    // streamed to tell cases apart.
    EXPECT_EQ(CopyFileW(c.from, c.to, c.failIfExists), c.error == 0) << std::u16string(c.to).size();
    if (c.error) {
      EXPECT_EQ(GetLastError(), c.error) << std::u16string(c.to).size();
    }
  }
  EXPECT_EQ(ReadAll(u"C:\\To\\old.txt"), "new");
  EXPECT_EQ(ReadAll(u"C:\\To\\copy.txt"), "new");
  EXPECT_EQ(ReadAll(u"C:\\From\\new.txt"), "new");

  // RemoveDirectoryW refuses a folder that still has contents, a file (ERROR_DIRECTORY) and a
  // missing name. Once both files are deleted it removes the folder under any spelling, and its
  // attributes then read as invalid.
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\To"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\To\\old.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\Gone"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  for (const char16_t *name : {u"C:\\To\\old.txt", u"C:\\To\\copy.txt"}) EXPECT_TRUE(DeleteFileW(name));
  EXPECT_TRUE(RemoveDirectoryW(u"c:\\to"));
  EXPECT_EQ(GetFileAttributesW(u"C:\\To"), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
