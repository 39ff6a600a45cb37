// The installation description's file: what the package build writes reads
// back the same, and a file that lies about its sizes or whose paths could
// leave their place is refused whole, with a reason.
#include <gtest/gtest.h>

#include <installer/InstallDescription.h>

#include <cstring>

namespace {

using installer::EncodeInstallDescription;
using installer::InstallDescription;
using installer::InstallEntry;
using installer::InstallStep;
using installer::ParseInstallDescription;

// One entry of each step, and SetValue with type numbers 1, 4 and 11 whose data are an even-length
// string, four bytes and eight bytes, so a round trip passes every encoding path; each call builds
// an equal fresh value, which the round-trip test compares against.
InstallDescription EveryStep() {
  InstallDescription d;
  d.exitCode = 3010;
  d.entries = {
      {InstallStep::StopService, 0, 0, u"TavraPlugwatch", u"", {}},
      {InstallStep::CopyFile, 0, 0, u"C:\\Program Files (x86)\\Tavra\\Brokerd.exe", u"", {'M', 'Z', 0, 1}},
      {InstallStep::DeleteKey, 0, 32, u"Software\\ZARN\\Audio\\Drivers\\{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}", u"", {}},
      {InstallStep::SetValue, 1, 64, u"Software\\ZARN", u"SoftwarePath", {'C', 0, ':', 0, 0, 0}},
      {InstallStep::SetValue, 4, 32, u"Software\\ZARN", u"", {1, 0, 0, 0}},
      {InstallStep::SetValue, 11, 32, u"Software\\ZARN", u"Q", {1, 2, 3, 4, 5, 6, 7, 8}},
      {InstallStep::CreateService, 2, 0, u"TavraPlugwatch", u"\"C:\\Program Files (x86)\\Tavra\\Plugwatch.exe\"", {}},
      {InstallStep::StartService, 0, 0, u"TavraPlugwatch", u"", {}},
  };
  return d;
}

// Parses a whole byte vector; on refusal `reason` holds the parser's one-line text.
std::optional<InstallDescription> Parse(const std::vector<uint8_t> &bytes, std::string &reason) {
  return ParseInstallDescription(bytes.data(), bytes.size(), reason);
}

// Writes value's four bytes at offset `at` in the machine's byte order; every offset used below
// (at most 40) lies inside the encoded EveryStep file.
void PutU32(std::vector<uint8_t> &bytes, size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

// Both directions are checked: the parsed entries equal what was encoded, and encoding them again
// gives the same bytes.
TEST(InstallDescriptionTest, WhatIsWrittenReadsBackTheSame) {
  std::vector<uint8_t> bytes = EncodeInstallDescription(EveryStep());
  std::string reason;
  auto read = Parse(bytes, reason);
  ASSERT_TRUE(read) << reason;
  EXPECT_EQ(*read, EveryStep());
  EXPECT_EQ(EncodeInstallDescription(*read), bytes);
  // An empty description encodes to the header alone and parses to zero entries.
  auto empty = Parse(EncodeInstallDescription({}), reason);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->entries.empty());
}

// Header: magic 0, format 8, exit code 12, count 16; the first entry's
// header at 20: step, number, view, path units 32, name units 36, data 40.
struct SizeLie {
  // Names the case in SCOPED_TRACE.
  const char *what;
  // Byte offset of the header word to overwrite, per the layout above.
  size_t at;
  uint32_t value;
  // The exact text the parser must give.
  const char *reason;
};

// Each lie overwrites one header word of a valid file, so the only fault is that word.
TEST(InstallDescriptionTest, FilesThatLieAboutTheirSizesAreRefused) {
  const std::vector<uint8_t> good = EncodeInstallDescription(EveryStep());
  // Count 9 against 8 written entries makes the parser read an entry 8 and run out; count 7 leaves
  // the last entry's bytes unread. 0x80000000 path units are 0x100000000 bytes, 0 when wrapped to
  // 32 bits, so the expected "sizes beyond the file" shows the size check does not wrap.
  const SizeLie lies[] = {
      {"one entry more than written", 16, 9, "entry 8: cut short"},
      {"a count no file holds", 16, 0xFFFFFFFF, "more entries than the file can hold"},
      {"one entry fewer", 16, 7, "bytes after the last entry"},
      {"path past the end", 32, 0x7FFFFFFF, "entry 0: sizes beyond the file"},
      {"path units whose bytes wrap 32 bits", 32, 0x80000000, "entry 0: sizes beyond the file"},
      {"name past the end", 36, 0xFFFFFFFF, "entry 0: sizes beyond the file"},
      {"data past the end", 40, 0xFFFFFFFF, "entry 0: sizes beyond the file"},
      {"another format", 8, 2, "a format other than 1"},
      {"another magic", 0, 0x65766144, "not an installation description"},
  };
  for (const SizeLie &lie : lies) {
    SCOPED_TRACE(lie.what);
    // A fresh copy each time keeps the lies from adding up.
    std::vector<uint8_t> bytes = good;
    PutU32(bytes, lie.at, lie.value);
    std::string reason;
    EXPECT_FALSE(Parse(bytes, reason));
    EXPECT_EQ(reason, lie.reason);
  }
  std::string reason;
  // Every proper prefix, the empty one included, is refused; the reason is not compared because
  // the missing part differs with the cut.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_FALSE(Parse(bytes, reason)) << cut;
  }
  // A valid file with one byte appended must be refused for the trailing byte, not parsed short.
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  EXPECT_FALSE(Parse(longer, reason));
  EXPECT_EQ(reason, "bytes after the last entry");
}

struct EntryCase {
  const char *what;
  InstallEntry entry;
  // Whether the parser must accept the entry once encoded.
  bool accepted;
};

// Each entry is encoded alone, so every refusal must name entry 0; EncodeInstallDescription writes
// these entries without checking them, which leaves the parser as the only check.
TEST(InstallDescriptionTest, EntriesWhosePathsCouldLeaveTheirPlaceAreRefused) {
  const std::vector<uint8_t> bytes{1, 2};
  const EntryCase cases[] = {
      {"a file below C:", {InstallStep::CopyFile, 0, 0, u"C:\\Windows\\INF\\tavra.inf", u"", bytes}, true},
      {"a file climbing with ..", {InstallStep::CopyFile, 0, 0, u"C:\\Tavra\\..\\..\\x.dll", u"", bytes}, false},
      {"a file with a . component", {InstallStep::CopyFile, 0, 0, u"C:\\Tavra\\.\\x.dll", u"", bytes}, false},
      {"a file with forward slashes", {InstallStep::CopyFile, 0, 0, u"C:/Tavra/x.dll", u"", bytes}, false},
      {"a file with a trailing dot", {InstallStep::CopyFile, 0, 0, u"C:\\Tavra\\x.", u"", bytes}, false},
      {"a file on another drive", {InstallStep::CopyFile, 0, 0, u"D:\\x.dll", u"", bytes}, false},
      {"a file on a share", {InstallStep::CopyFile, 0, 0, u"\\\\host\\share\\x.dll", u"", bytes}, false},
      {"a relative file", {InstallStep::CopyFile, 0, 0, u"x.dll", u"", bytes}, false},
      {"the drive's root", {InstallStep::CopyFile, 0, 0, u"C:\\", u"", bytes}, false},
      {"a verbatim path", {InstallStep::CopyFile, 0, 0, u"\\\\?\\C:\\x.dll", u"", bytes}, false},
      {"a file copy with a view", {InstallStep::CopyFile, 0, 64, u"C:\\x.dll", u"", bytes}, false},
      {"a key climbing with ..", {InstallStep::SetValue, 3, 32, u"Software\\..\\SYSTEM", u"v", bytes}, false},
      {"a key with an empty component", {InstallStep::SetValue, 3, 32, u"Software\\\\ZARN", u"v", bytes}, false},
      {"a rooted key", {InstallStep::DeleteKey, 0, 32, u"\\Software", u"", {}}, false},
      {"a key with a control character", {InstallStep::DeleteKey, 0, 64, u"Soft\nware", u"", {}}, false},
      {"the whole hive", {InstallStep::DeleteKey, 0, 64, u"", u"", {}}, false},
      {"a key in no view", {InstallStep::SetValue, 3, 0, u"Software", u"v", bytes}, false},
      {"a DWORD of two bytes", {InstallStep::SetValue, 4, 32, u"Software", u"v", bytes}, false},
      {"a QWORD of two bytes", {InstallStep::SetValue, 11, 32, u"Software", u"v", bytes}, false},
      {"a string of odd length", {InstallStep::SetValue, 1, 32, u"Software", u"v", {1}}, false},
      {"a value of an unknown type", {InstallStep::SetValue, 99, 32, u"Software", u"v", bytes}, false},
      {"a service with a slash", {InstallStep::CreateService, 2, 0, u"Tavra\\x", u"C:\\x.exe", {}}, false},
      {"a service without image", {InstallStep::CreateService, 2, 0, u"Tavra", u"", {}}, false},
      {"a service start type 5", {InstallStep::CreateService, 5, 0, u"Tavra", u"C:\\x.exe", {}}, false},
      {"a service stop with data", {InstallStep::StopService, 0, 0, u"Tavra", u"", bytes}, false},
      {"an unknown step", {static_cast<InstallStep>(7), 0, 0, u"Tavra", u"", {}}, false},
  };
  for (const EntryCase &c : cases) {
    SCOPED_TRACE(c.what);
    InstallDescription d;
    d.entries = {c.entry};
    std::string reason;
    auto read = Parse(EncodeInstallDescription(d), reason);
    EXPECT_EQ(read.has_value(), c.accepted) << reason;
    if (!read) {
      // rfind with position 0 is a starts-with test.
      EXPECT_EQ(reason.rfind("entry 0: ", 0), 0u) << reason;
    }
  }
}

}  // namespace
