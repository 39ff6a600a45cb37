// The shell's launch of programs and documents in the machine: a program by
// its path or by a bare name found in the system folder, a document through
// its extension's "open" command in the registry, the process handle kept
// on request, the show state in the launch log, and the failures' results.
#include "ProgramFixture.h"

#include <shellapi.h>

#include <machine/ShellAssociation.h>

#include <string>

#include "Crc32.h"

namespace {

constexpr const char16_t *kTool = u"C:\\Tools\\Open Probe.exe";

class ShellLaunchTest : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    if (HasFatalFailure()) return;
    InstallProgram("CommandLineProbe", kTool);
    InstallProgram("CommandLineProbe", u"C:\\Windows\\system32\\sysprobe.exe");
  }

  // ShellExecuteExW keeping the process; its exit code, or nullopt when
  // the launch failed (`error` its last error, `code` its hInstApp).
  std::optional<DWORD> Launch(const char16_t *file, const char16_t *parameters, DWORD *error = nullptr,
                              INT_PTR *code = nullptr, const char16_t *verb = u"open") {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = verb;
    info.lpFile = file;
    info.lpParameters = parameters;
    info.nShow = SW_SHOWDEFAULT;
    BOOL started = ShellExecuteExW(&info);
    if (error) *error = GetLastError();
    if (code) *code = reinterpret_cast<INT_PTR>(info.hInstApp);
    if (!started) {
      EXPECT_EQ(info.hProcess, nullptr);
      return std::nullopt;
    }
    EXPECT_GT(reinterpret_cast<INT_PTR>(info.hInstApp), 32);
    PROCESS_INFORMATION process{info.hProcess, nullptr, 0, 0};
    return Finish(process);
  }
};

TEST_F(ShellLaunchTest, StartsProgramsAndDocumentsWithTheirCommandLines) {
  ASSERT_TRUE(machine::RegisterOpenCommand(u".tvdoc", u"Tavra.Document",
                                           u"\"C:\\Tools\\Open Probe.exe\" /open \"%1\""));
  HANDLE document = CreateFileW(u"C:\\Docs\\a b.tvdoc", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_EQ(document, INVALID_HANDLE_VALUE) << "the folder is missing";
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Docs", nullptr));
  document = CreateFileW(u"C:\\Docs\\a b.tvdoc", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(document, INVALID_HANDLE_VALUE);
  CloseHandle(document);

  struct Case {
    const char16_t *file;
    const char16_t *parameters;
    std::u16string commandLine;  // what the started program sees
  };
  const Case cases[] = {
      {kTool, u"/install /quiet", u"\"C:\\Tools\\Open Probe.exe\" /install /quiet"},
      {kTool, nullptr, u"\"C:\\Tools\\Open Probe.exe\""},
      {u"sysprobe", u"-x", u"\"C:\\Windows\\system32\\sysprobe.exe\" -x"},
      {u"SYSPROBE.EXE", nullptr, u"\"C:\\Windows\\system32\\SYSPROBE.EXE\""},
      {u"C:\\Docs\\a b.tvdoc", nullptr, u"\"C:\\Tools\\Open Probe.exe\" /open \"C:\\Docs\\a b.tvdoc\""},
  };
  for (const Case &c : cases) EXPECT_EQ(Launch(c.file, c.parameters), Crc32OfUtf16(c.commandLine));

  // Without SEE_MASK_NOCLOSEPROCESS the program runs and no handle is kept.
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.lpFile = kTool;
  info.lpParameters = u"unwaited";
  info.nShow = SW_SHOWMINIMIZED;
  ASSERT_TRUE(ShellExecuteExW(&info));
  EXPECT_EQ(info.hProcess, nullptr);
  EXPECT_TRUE(machine::WaitUntil(
      [&] { return ReadHostFile(root() + "/Logs/launches.log").find("show 2): \"C:\\Tools\\Open Probe.exe\" unwaited") !=
                   std::string::npos; },
      machine::kWaitBound))
      << ReadHostFile(root() + "/Logs/launches.log");
}

TEST_F(ShellLaunchTest, FailuresGiveTheShellsCodes) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Docs", nullptr));
  HANDLE file = CreateFileW(u"C:\\Docs\\notes.unknown", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  struct Case {
    const char16_t *verb;
    const char16_t *file;
    DWORD error;
    INT_PTR code;
  };
  const Case cases[] = {
      {u"open", u"C:\\Docs\\missing.exe", ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
      {u"open", u"nosuchprogram", ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
      {u"open", u"C:\\Docs\\notes.unknown", ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
      {u"print", kTool, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
      {u"open", u"", ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
  };
  for (const Case &c : cases) {
    DWORD error = 0;
    INT_PTR code = 0;
    EXPECT_EQ(Launch(c.file, nullptr, &error, &code, c.verb), std::nullopt) << std::u16string(c.file).size();
    EXPECT_EQ(error, c.error) << std::u16string(c.file).size();
    EXPECT_EQ(code, c.code) << std::u16string(c.file).size();
  }
  SHELLEXECUTEINFOW wrongSize{};
  wrongSize.cbSize = 60;
  EXPECT_FALSE(ShellExecuteExW(&wrongSize));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
