// The C runtime's reading of a Windows command line: the documented
// examples of argument parsing and of the wWinMain command tail.
#include <platform/CommandLine.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each UTF-16 unit becomes one char. This only serves the failure message that names the line
// being tested, so a line outside ASCII prints garbled.
std::string Narrow(const std::u16string &text) { return std::string(text.begin(), text.end()); }

// Each case pairs a command line with the arguments expected. In `a\\\"b` the backslash pair
// halves to one and the odd backslash makes the quote literal, giving `a\"b`. In `a"b"" c d` the
// doubled quote inside quotes yields one literal quote and stays quoted, so the rest of the line
// joins one argument. An empty line still yields one empty argument.
TEST(CommandLine, SplitsArgumentsAsTheRuntimeDocuments) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> arguments;
  } cases[] = {
      {uR"(p "abc" d e)", {u"p", u"abc", u"d", u"e"}},
      {uR"(p a\\b d"e f"g h)", {u"p", uR"(a\\b)", u"de fg", u"h"}},
      {uR"(p a\\\"b c d)", {u"p", uR"(a\"b)", u"c", u"d"}},
      {uR"(p a\\\\"b c" d e)", {u"p", uR"(a\\b c)", u"d", u"e"}},
      {uR"(p a"b"" c d)", {u"p", uR"(ab" c d)"}},
      {uR"("C:\Program Files\T\x.exe" DeviceID="DeviceID01")",
       {uR"(C:\Program Files\T\x.exe)", u"DeviceID=DeviceID01"}},
      {uR"(C:\a\"b c".exe d)", {uR"(C:\a\b c.exe)", u"d"}},
      {u"p\t\t x  \"\" y ", {u"p", u"x", u"", u"y"}},
      {uR"(p trailing\)", {u"p", uR"(trailing\)"}},
      {uR"(p "open)", {u"p", u"open"}},
      {u"", {u""}},
  };
  for (const Case &c : cases) EXPECT_EQ(platform::SplitCommandLine(c.line), c.arguments) << Narrow(c.line);
}

// The cases expect the tail to start after the program name and every blank or tab that follows
// it. Quotes in the name only group its spaces: for `C:\a"b c"d.exe rest` the tail is "rest". A
// name followed only by blanks and tabs gives an empty tail.
TEST(CommandLine, CommandTailFollowsTheProgramName) {
  struct Case {
    std::u16string line;
    std::u16string tail;
  } cases[] = {
      {u"p.exe /a b", u"/a b"},
      {uR"("C:\Program Files\p.exe"   -x "y z")", uR"(-x "y z")"},
      {uR"(C:\a"b c"d.exe rest)", u"rest"},
      {u"p.exe", u""},
      {u"p.exe \t ", u""},
  };
  for (const Case &c : cases) EXPECT_EQ(platform::CommandTail(c.line), c.tail) << Narrow(c.line);
}

}  // namespace
