// Programs start at wmain or wWinMain with their Windows command line read
// as the C runtime reads it, and what the entry point returns reaches the
// machine with all 32 bits.
#include <windows.h>

#include <machine/MachineTest.h>

#include <string>
#include <vector>

#include "Crc32.h"

namespace {

// The two probes differ in their entry point: EntryProbe (at a path with a space) starts at wmain,
// WindowedEntryProbe at wWinMain.
class ProgramEntryTest : public machine::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    if (HasFatalFailure()) return;
    InstallProgram("EntryProbe", u"C:\\Program Files\\Probe\\EntryProbe.exe");
    InstallProgram("WindowedEntryProbe", u"C:\\Tools\\WindowedEntryProbe.exe");
  }
};

// The probe exits with the CRC-32 of its argv entries, argv[0] first, each followed by a newline.
// For example, a\\\"b gives a\"b: three backslashes before a quote become one backslash and a
// literal quote.
TEST_F(ProgramEntryTest, WmainReceivesTheArgumentsAsTheRuntimeSplitsThem) {
  const std::u16string program = uR"("C:\Program Files\Probe\EntryProbe.exe")";
  const std::u16string programArgument = uR"(C:\Program Files\Probe\EntryProbe.exe)";
  struct Case {
    std::u16string tail;
    std::vector<std::u16string> arguments;
  } cases[] = {
      {u"", {}},
      {uR"("abc" d e)", {u"abc", u"d", u"e"}},
      {uR"(a\\b d"e f"g h)", {uR"(a\\b)", u"de fg", u"h"}},
      {uR"(a\\\"b c d)", {uR"(a\"b)", u"c", u"d"}},
      {uR"(a\\\\"b c" d e)", {uR"(a\\b c)", u"d", u"e"}},
      {uR"(a"b"" c d)", {uR"(ab" c d)"}},
      {u"DeviceID=\"DeviceID0A1b\" \u00fcber", {u"DeviceID=DeviceID0A1b", u"\u00fcber"}},
  };
  for (const Case &c : cases) {
    std::u16string expected = programArgument + u"\n";
    for (const std::u16string &argument : c.arguments) expected += argument + u"\n";
    // An empty tail gives the quoted program alone, with no trailing space.
    std::u16string line = c.tail.empty() ? program : program + u" " + c.tail;
    EXPECT_EQ(RunToExit(line), Crc32OfUtf16(expected)) << std::string(c.tail.begin(), c.tail.end());
  }
}

TEST_F(ProgramEntryTest, WWinMainReceivesTheCommandTail) {
  const std::u16string tails[] = {u"", u"/install \"C:\\x y\\z.inf\"", u"-a\t-b  "};
  for (const std::u16string &tail : tails) {
    // The three spaces after the program are skipped, and the CRC shows wWinMain gets the tail
    // exactly, with its tab and trailing spaces.
    std::u16string line = u"\"C:\\Tools\\WindowedEntryProbe.exe\"   " + tail;
    EXPECT_EQ(RunToExit(line), Crc32OfUtf16(tail)) << std::string(tail.begin(), tail.end());
  }
}

}  // namespace
