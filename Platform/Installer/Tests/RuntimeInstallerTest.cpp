// The runtime-installer stand-in as a program of the machine: each run is
// recorded in order with its file name and arguments, and it exits with the
// code scripted for its file name, 0 without one.
#include <windows.h>

#include <machine/MachineTest.h>

#include <string>

namespace {

constexpr const char16_t *kX86 = u"C:\\Users\\Public\\Temp\\{1}\\vcredist_x86.exe";
constexpr const char16_t *kX64 = u"C:\\Users\\Public\\Temp\\{1}\\vcredist_x64.exe";

class RuntimeInstallerTest : public machine::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    if (HasFatalFailure()) return;
    InstallProgram("RuntimeInstaller", kX86);
    InstallProgram("RuntimeInstaller", kX64);
  }
  // Stores the code as a REG_DWORD named after the file, under ExitCodes in the 32-bit view.
  static void Script(const char16_t *fileName, DWORD code) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\TavraRuntimeInstaller\\ExitCodes", 0, nullptr, 0,
                              KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, fileName, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&code), sizeof code);
    RegCloseKey(key);
  }
  static std::u16string Runs() {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\TavraRuntimeInstaller", 0, KEY_READ | KEY_WOW64_32KEY, &key))
      return u"<none>";
    WCHAR text[1024] = {};
    DWORD size = sizeof text - 2;
    RegQueryValueExW(key, u"Runs", nullptr, nullptr, reinterpret_cast<BYTE *>(text), &size);
    RegCloseKey(key);
    return text;
  }
  uint32_t Run(const char16_t *program) {
    return RunToExit(u"\"" + std::u16string(program) + u"\" /install /quiet", machine::MachineUser::Administrator);
  }
};

TEST_F(RuntimeInstallerTest, RecordsEachRunInOrderAndExitsWithItsScriptedCode) {
  EXPECT_EQ(Run(kX86), 0u);
  EXPECT_EQ(Run(kX64), 0u);
  // Each run appends its file name, a space, its arguments and ";" in run order.
  EXPECT_EQ(Runs(), u"vcredist_x86.exe /install /quiet;vcredist_x64.exe /install /quiet;");
  // Each pass overwrites the x64 value with the next code. The x86 name never has a value, so it
  // keeps exiting with 0.
  for (DWORD code : {1603u, 1638u, 3010u}) {
    Script(u"vcredist_x64.exe", code);
    EXPECT_EQ(Run(kX64), code);
    EXPECT_EQ(Run(kX86), 0u) << "a code scripted for the other installer";
  }
}

}  // namespace
