// Contract tests of a program's version resource read by its file name.
#include <windows.h>
#include <winver.h>

#include <machine/MachineTest.h>

namespace {

using FileVersionTest = machine::MachineTest;

TEST_F(FileVersionTest, AProgramReadsItsOwnVersionResourceByItsName) {
  InstallProgram("FileVersionProbe", u"C:\\Tools\\FileVersionProbe.exe");
  InstallProgram("FileVersionProbeBare", u"C:\\Tools\\Bare.exe");
  // "Tavra Ltd" is 9 characters, so the probe's exit code is 9.
  EXPECT_EQ(RunToExit(u"C:\\Tools\\FileVersionProbe.exe"), 9u) << "\"Tavra Ltd\"";
  EXPECT_EQ(RunToExit(u"C:\\Tools\\Bare.exe"), 1000u + ERROR_RESOURCE_DATA_NOT_FOUND) << "no resource table at all";
}

TEST_F(FileVersionTest, AFileThatIsNoModuleOfTheProcessHasNone) {
  DWORD handle = 1;
  SetLastError(0);
  // notepad.exe is not loaded in this process, so its size is 0, the handle is cleared from 1 to
  // 0, and the error is ERROR_MOD_NOT_FOUND.
  EXPECT_EQ(GetFileVersionInfoSizeW(u"C:\\Windows\\notepad.exe", &handle), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(handle, 0u);
  BYTE data[8];
  EXPECT_FALSE(GetFileVersionInfoW(nullptr, 0, sizeof data, data));
}

}  // namespace
