// The installer stand-in's command line as a table: what the bootstrapper
// and the shell's "open" of a database pass, and what it refuses.
#include <gtest/gtest.h>

#include <installer/MsiexecCommandLine.h>

namespace {

using installer::MsiexecCommand;
using installer::ParseMsiexecCommandLine;

// One row: an empty reason means the parse must succeed and the remaining fields are compared; for
// a refused row they are ignored.
struct CommandCase {
  std::vector<std::u16string> arguments;
  const char *reason;  // "" when accepted
  MsiexecCommand::Action action;
  const char16_t *target;
  const char16_t *logFile;
  bool quiet;
  bool passive;
};

// Options match without regard to case and with "-" as well as "/" ("-I", "/PASSIVE"), in any
// order ("/qn" before "/i"); "/qn" sets quiet like "/quiet", and "/l*v" takes the next argument as
// its log file.
TEST(MsiexecCommandLineTest, CommandLinesAsTheInstallerReadsThem) {
  using enum MsiexecCommand::Action;
  // Refusals cover a missing or empty option value, a second /i or /x, a bare argument, a lone "/"
  // and an unknown option.
  const CommandCase cases[] = {
      {{u"/i", u"C:\\P\\Z.msi", u"/quiet"}, "", Install, u"C:\\P\\Z.msi", u"", true, false},
      {{u"/i", u"C:\\P\\Z.msi"}, "", Install, u"C:\\P\\Z.msi", u"", false, false},
      {{u"-I", u"a.msi", u"/PASSIVE"}, "", Install, u"a.msi", u"", false, true},
      {{u"/i", u"a.msi", u"/l*v", u"x"}, "", Install, u"a.msi", u"x", false, false},
      {{u"/qn", u"/i", u"a.msi"}, "", Install, u"a.msi", u"", true, false},
      {{u"/passive", u"/X", u"{0-1}"}, "", Uninstall, u"{0-1}", u"", false, true},
      {{}, "no /i or /x", Install, u"", u"", false, false},
      {{u"/quiet"}, "no /i or /x", Install, u"", u"", false, false},
      {{u"/i"}, "an option without its value", Install, u"", u"", false, false},
      {{u"/i", u""}, "an option without its value", Install, u"", u"", false, false},
      {{u"/i", u"a.msi", u"/l*v"}, "an option without its value", Install, u"", u"", false, false},
      {{u"/i", u"a.msi", u"/x", u"b"}, "a second action", Install, u"", u"", false, false},
      {{u"/i", u"a.msi", u"b.msi"}, "an argument that is not an option", Install, u"", u"", false, false},
      {{u"/i", u"a.msi", u"/"}, "an argument that is not an option", Install, u"", u"", false, false},
      {{u"/i", u"a.msi", u"/fa"}, "an option it does not know", Install, u"", u"", false, false},
  };
  for (const CommandCase &c : cases) {
    std::string reason;
    auto command = ParseMsiexecCommandLine(c.arguments, reason);
    // Names the row by its first argument, each UTF-16 unit narrowed to a char; "(none)" for an
    // empty list.
    SCOPED_TRACE(c.arguments.empty() ? std::string("(none)") : std::string(c.arguments[0].begin(), c.arguments[0].end()));
    // A non-empty expected reason means the command line must be refused with exactly that text.
    if (*c.reason) {
      EXPECT_FALSE(command);
      EXPECT_EQ(reason, c.reason);
      continue;
    }
    ASSERT_TRUE(command) << reason;
    EXPECT_EQ(command->action, c.action);
    EXPECT_EQ(command->target, c.target);
    EXPECT_EQ(command->logFile, c.logFile);
    EXPECT_EQ(command->quiet, c.quiet);
    EXPECT_EQ(command->passive, c.passive);
  }
}

}  // namespace
