// Conformance of the private profile calls: lookups without case, values
// trimmed and unquoted, defaults, the counts and cuts Windows documents, the
// text a write leaves in the file, deletions, and a bare name in the Windows
// folder.
#include <windows.h>

#include <machine/MachineTest.h>

#include <string>

namespace {

using PrivateProfileTest = machine::MachineTest;

// Every test in this file reads and writes this one profile path.
constexpr const char16_t *kProfilePath = u"C:\\Data\\Probe.ini";

// Writes exact bytes so a test controls line endings and encoding. The folder is created first,
// and the failure when it already exists is ignored. An ASSERT here ends only this helper, not the
// calling test.
void PutProfileBytes(const std::string &bytes) {
  CreateDirectoryW(u"C:\\Data", nullptr);
  HANDLE file = CreateFileW(kProfilePath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  CloseHandle(file);
}

// Uses a single ReadFile of up to 1024 bytes, enough for the small profiles here; <missing> marks
// a file that could not be opened.
std::string ProfileBytes(const char16_t *path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  char buffer[1024];
  DWORD got = 0;
  ReadFile(file, buffer, sizeof(buffer), &got, nullptr);
  CloseHandle(file);
  return std::string(buffer, got);
}

// Values lose surrounding blanks and one pair of matching quotes, and a default loses its trailing
// blanks. Counts exclude the terminator, and a cut value keeps size-1 units, so size 5 gives
// "spac" and 4. A null section lists section names and a null key lists keys, each ended by a
// terminator. A list cut at size 8 reports 6 and keeps "Key\0qu" followed by a terminator.
TEST_F(PrivateProfileTest, LookupsIgnoreCaseTrimValuesAndCutToTheBuffer) {
  PutProfileBytes(
      "[Main]\r\nKey = spaced value  \r\nquoted=\"q v\"\r\nsingle='s'\r\nNumber=42\r\nText=abc\r\n[Other]\r\nKey=other\r\n");
  struct Case {
    const char16_t *section, *key, *fallback;
    DWORD size;
    std::u16string text;
    DWORD count;
  } cases[] = {
      {u"MAIN", u"KEY", u"x", 64, u"spaced value", 12},
      {u"main", u"Quoted", nullptr, 64, u"q v", 3},
      {u"Main", u"single", nullptr, 64, u"s", 1},
      {u"Other", u"key", nullptr, 64, u"other", 5},
      {u"Main", u"Key", nullptr, 5, u"spac", 4},
      {u"Main", u"Missing", u"def  ", 64, u"def", 3},
      {u"Main", u"Missing", nullptr, 64, u"", 0},
      {u"Nowhere", u"Key", u"default", 4, u"def", 3},
      {nullptr, nullptr, nullptr, 64, std::u16string(u"Main\0Other\0", 11), 11},
      {u"Other", nullptr, nullptr, 64, std::u16string(u"Key\0", 4), 4},
      {u"Main", nullptr, nullptr, 64, std::u16string(u"Key\0quoted\0single\0Number\0Text\0", 30), 30},
      {u"Main", nullptr, nullptr, 8, std::u16string(u"Key\0qu", 6), 6},
  };
  for (const Case &c : cases) {
    WCHAR buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    DWORD count = GetPrivateProfileStringW(c.section, c.key, c.fallback, buffer, c.size, kProfilePath);
    EXPECT_EQ(count, c.count) << (c.key ? std::string(c.key, c.key + 2) : "list");
    // The buffer starts filled with #, so comparing count+1 units also checks the terminator
    // written after the text.
    EXPECT_EQ(std::u16string(buffer, count + 1), c.text + std::u16string(1, u'\0'))
        << (c.key ? std::string(c.key, c.key + 2) : "list");
  }
  // The default comes back only when the key is missing; a value with no leading digits gives 0.
  EXPECT_EQ(GetPrivateProfileIntW(u"main", u"number", 7, kProfilePath), 42u);
  EXPECT_EQ(GetPrivateProfileIntW(u"Main", u"Missing", 7, kProfilePath), 7u);
  EXPECT_EQ(GetPrivateProfileIntW(u"Main", u"Text", 7, kProfilePath), 0u) << "a value without digits";

  WCHAR buffer[16];
  SetLastError(0);
  // A missing file still yields the default and its length, but leaves ERROR_FILE_NOT_FOUND as the
  // last error.
  EXPECT_EQ(GetPrivateProfileStringW(u"Main", u"Key", u"none", buffer, 16, u"C:\\Data\\Absent.ini"), 4u);
  EXPECT_EQ(std::u16string(buffer), u"none");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Writes keep the first spelling of a section name, replace a value where its key already stands,
// and add new sections. A null value deletes one key, and a null key deletes the whole section,
// after which the section list is Extra and two terminators, a count of 6.
TEST_F(PrivateProfileTest, WritesAddReplaceAndDeleteEntriesAndSections) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Data", nullptr));
  ASSERT_TRUE(WritePrivateProfileStringW(u"Main", u"Key", u"Value", kProfilePath));
  EXPECT_EQ(ProfileBytes(kProfilePath), "[Main]\r\nKey=Value\r\n");
  ASSERT_TRUE(WritePrivateProfileStringW(u"Main", u"Second", u"2", kProfilePath));
  ASSERT_TRUE(WritePrivateProfileStringW(u"MAIN", u"Key", u"Other", kProfilePath));
  EXPECT_EQ(ProfileBytes(kProfilePath), "[Main]\r\nKey=Other\r\nSecond=2\r\n") << "replaced in place";
  ASSERT_TRUE(WritePrivateProfileStringW(u"Extra", u"A", u"b", kProfilePath));

  WCHAR buffer[32];
  EXPECT_EQ(GetPrivateProfileStringW(u"extra", u"a", nullptr, buffer, 32, kProfilePath), 1u);
  ASSERT_TRUE(WritePrivateProfileStringW(u"Main", u"Key", nullptr, kProfilePath));
  EXPECT_EQ(GetPrivateProfileStringW(u"Main", u"Key", u"gone", buffer, 32, kProfilePath), 4u);
  EXPECT_EQ(GetPrivateProfileStringW(u"Main", u"Second", nullptr, buffer, 32, kProfilePath), 1u);
  ASSERT_TRUE(WritePrivateProfileStringW(u"Main", nullptr, nullptr, kProfilePath));
  EXPECT_EQ(GetPrivateProfileStringW(nullptr, nullptr, nullptr, buffer, 32, kProfilePath), 6u);
  EXPECT_EQ(std::u16string(buffer, 7), std::u16string(u"Extra\0\0", 7));
}

TEST_F(PrivateProfileTest, ABareNameIsInTheWindowsFolderAndUtf16FilesStayUtf16) {
  // A profile name without a folder resolves to C:\Windows, where the file is found under a
  // lower-case name.
  ASSERT_TRUE(WritePrivateProfileStringW(u"Window", u"WP", u"ABCD", u"Program.INI"));
  EXPECT_EQ(ProfileBytes(u"C:\\Windows\\program.ini"), "[Window]\r\nWP=ABCD\r\n");

  // The file starts with the UTF-16 little-endian byte order mark, so the added line is written in
  // 16-bit units too, each ASCII unit followed by a zero byte, and the value reads back as one
  // unit.
  PutProfileBytes(std::string("\xFF\xFE[\0S\0]\0\r\0\n\0", 12));
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"\u00fc", kProfilePath));
  EXPECT_EQ(ProfileBytes(kProfilePath), std::string("\xFF\xFE[\0S\0]\0\r\0\n\0K\0=\0\xFC\0\r\0\n\0", 22));
  WCHAR buffer[8];
  EXPECT_EQ(GetPrivateProfileStringW(u"s", u"k", nullptr, buffer, 8, kProfilePath), 1u);
  EXPECT_EQ(buffer[0], u'\u00fc');
}

}  // namespace
