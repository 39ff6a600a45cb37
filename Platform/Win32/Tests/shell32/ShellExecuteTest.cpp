/*
 * Tests of ShellExecuteW. Only "open", or no verb, in any case, on an http or https address with
 * no spaces or control characters succeeds, returning 42. Every other request gets a Win32 error
 * code, and every request is written to the debug output. The ShellBrowser fixture puts a script
 * named xdg-open in a temporary folder, sets TAVRA_SHELL_OPEN_URLS and controls PATH, so tests can
 * see the arguments an opener gets. TearDown restores PATH and removes the folder.
 */
#include <windows.h>
#include <platform/DebugOutput.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <stdlib.h>

#include <machine/WaitUntil.h>

#include "machine/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// ShellExecuteW returns an HINSTANCE that holds either 42 or a small error code, so it is read as
// an integer to compare.
INT_PTR Open(const WCHAR *verb, const WCHAR *file) {
  return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, verb, file, nullptr, nullptr, SW_SHOWNORMAL));
}

TEST(ShellExecute, OnlyOpeningWebAddressesHasAnAssociation) {
  // With the variable unset, no opener is started and only the results are checked.
  unsetenv("TAVRA_SHELL_OPEN_URLS");
  const struct {
    const WCHAR *verb;
    const WCHAR *file;
    INT_PTR result;
  } cases[] = {
      {u"open", u"https://example.com/a?b=1", 42},
      {nullptr, u"http://example.com", 42},
      {u"OPEN", u"HTTPS://example.com", 42},
      {u"open", u"C:\\Docs\\manual.pdf", SE_ERR_FNF},  // outside a machine no file exists
      {u"print", u"https://example.com", SE_ERR_NOASSOC},
      {u"open", u"ftp://example.com", SE_ERR_NOASSOC},
      {u"open", u"https://", SE_ERR_NOASSOC},
      {u"open", u"https://example.com/a b", SE_ERR_NOASSOC},
      {u"open", u"https://example.com/\n-x", SE_ERR_NOASSOC},
      {u"open", u"", SE_ERR_FNF},
      {u"open", nullptr, SE_ERR_FNF},
  };
  for (const auto &c : cases) EXPECT_EQ(Open(c.verb, c.file), c.result) << std::u16string(c.file ? c.file : u"").size();
  // The last case, a null file, leaves ERROR_FILE_NOT_FOUND as the last error.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(ShellExecute, RecordsEveryRequestWithControlCharactersEscaped) {
  unsetenv("TAVRA_SHELL_OPEN_URLS");
  // The first call drains earlier output, so the comparison sees only the two calls below.
  platform::TakeDebugOutput();
  ShellExecuteW(nullptr, u"open", u"https://example.com/\u00E9", u"-a", u"C:\\", SW_SHOWNORMAL);
  ShellExecuteW(nullptr, u"open", u"x\ny", nullptr, nullptr, SW_SHOW);
  // "é" is logged as its UTF-8 bytes C3 A9 and the newline as \x0A. Null parameters and directory
  // are logged as null. The show values are SW_SHOWNORMAL 1 and SW_SHOW 5, and the second result
  // is SE_ERR_FNF, 2.
  EXPECT_EQ(
      platform::TakeDebugOutput(),
      "ShellExecuteW \"open\" \"https://example.com/\xC3\xA9\" parameters \"-a\" directory \"C:\\\" show 1 -> 42\n"
      "ShellExecuteW \"open\" \"x\\x0Ay\" parameters null directory null show 5 -> 2\n");
}

// A stand-in xdg-open on PATH that writes its argument count and arguments to
// a file, to check what the browser would have been given.
class ShellBrowser : public testing::Test {
 protected:
  void SetUp() override {
    const std::string folder = machine::MakeTempFolder("shell");
    ASSERT_FALSE(folder.empty());
    dir_ = folder;
    fs::create_directory(dir_ / "bin");
    fs::create_directory(dir_ / "empty");
    const fs::path script = dir_ / "bin" / "xdg-open";
    // The script writes to a .tmp file and then renames it to .out, so WaitForArguments never
    // reads a half-written file. $0 is the script's own path, so the output lands in bin.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$0.tmp\" && /bin/mv \"$0.tmp\" \"$0.out\"\n";
    // owner_all includes execute, so the script can be run.
    fs::permissions(script, fs::perms::owner_all);
    const char *path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    setenv("TAVRA_SHELL_OPEN_URLS", "1", 1);
  }

  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    unsetenv("TAVRA_SHELL_OPEN_URLS");
    fs::remove_all(dir_);
  }

  // This polls until the script's output file appears.
  std::string WaitForArguments() {
    const fs::path out = dir_ / "bin" / "xdg-open.out";
    machine::WaitUntil([&] { return fs::exists(out); });
    std::stringstream text;
    text << std::ifstream(out).rdbuf();
    return text.str();
  }

  fs::path dir_;
  std::string savedPath_;
};

TEST_F(ShellBrowser, PassesTheAddressAsOneArgumentWithoutAShell) {
  setenv("PATH", (dir_ / "bin").c_str(), 1);
  const WCHAR *address = u"https://example.com/?q=$(touch${IFS}pwned)&x=`id`;exit";
  EXPECT_EQ(Open(u"open", address), 42);
  // The leading "1" means exactly one argument, and the $(...), backticks and ';' arrive
  // unexpanded.
  EXPECT_EQ(WaitForArguments(), "1\nhttps://example.com/?q=$(touch${IFS}pwned)&x=`id`;exit\n");
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(ShellBrowser, ReportsNoAssociationWhenNoOpenerExists) {
  // PATH holds only an empty folder, so no opener can be found.
  setenv("PATH", (dir_ / "empty").c_str(), 1);
  EXPECT_EQ(Open(u"open", u"https://example.com"), SE_ERR_NOASSOC);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_ASSOCIATION));
}

}  // namespace
