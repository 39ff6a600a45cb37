// A machine booted as 32-bit Windows: no program runs under WOW64, the
// registry has one view whatever a call asks for, the program folders have
// no "(x86)" twin, and a program declared 64-bit does not start.
#include <windows.h>

#include <machine/MachineTest.h>

#include <string>

#include "RegistryProbes.h"

namespace {

// Each test boots a 32-bit machine and installs both the 32-bit and the 64-bit probe.
class Windows32BitTest : public machine::MachineTest {
 protected:
  std::optional<machine::MachineConfig> BootConfig() const override {
    machine::MachineConfig config;
    config.os64Bit = false;
    return config;
  }
  void SetUp() override {
    MachineTest::SetUp();
    if (HasFatalFailure()) return;
    InstallProgram("RegistryProbe", kProbe32);
    InstallProgram("RegistryProbe64", kProbe64);
  }
  // Runs the 32-bit probe with `arguments` and returns its exit code.
  uint32_t Probe(const std::u16string &arguments) {
    return RunToExit(u"\"" + std::u16string(kProbe32) + u"\" " + arguments);
  }
};

// Returns 0xFFFFFFFF when the key or the value cannot be read, so a stored 0xFFFFFFFF would look
// the same as a failure.
DWORD ReadDword(const char16_t *path, REGSAM view) {
  HKEY key = nullptr;
  DWORD value = 0, size = 4;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS) return 0xFFFFFFFF;
  LONG result = RegQueryValueExW(key, u"N", nullptr, nullptr, reinterpret_cast<BYTE *>(&value), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? value : 0xFFFFFFFF;
}

TEST_F(Windows32BitTest, NoProgramRunsUnderWow64AndTheProgramFoldersHaveNoTwin) {
  BOOL wow64 = TRUE;
  // Checks the test process itself as well as the probe below.
  ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
  EXPECT_FALSE(wow64);
  EXPECT_EQ(Probe(u"wow64"), 0u) << "a 32-bit program started in the machine";
  WCHAR folder[MAX_PATH] = {};
  ASSERT_GT(GetEnvironmentVariableW(u"ProgramFiles", folder, MAX_PATH), 0u);
  EXPECT_EQ(std::u16string(folder), u"C:\\Program Files");
  ASSERT_GT(GetEnvironmentVariableW(u"CommonProgramFiles", folder, MAX_PATH), 0u);
  EXPECT_EQ(std::u16string(folder), u"C:\\Program Files\\Common Files");
}

TEST_F(Windows32BitTest, TheRegistryHasOneViewWhateverACallAsksFor) {
  // The probe writes 7 to N; all three reads below must see that same 7.
  ASSERT_EQ(Probe(u"set Software\\OneView N 7"), 0u);
  EXPECT_EQ(ReadDword(u"Software\\OneView", 0), 7u);
  EXPECT_EQ(ReadDword(u"Software\\OneView", KEY_WOW64_32KEY), 7u);
  EXPECT_EQ(ReadDword(u"Software\\OneView", KEY_WOW64_64KEY), 7u);
  HKEY key = nullptr;
  // No Wow6432Node key exists, since 32-bit writes are not redirected.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Wow6432Node\\OneView", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND)
      << "nothing is redirected";
}

TEST_F(Windows32BitTest, AProgramDeclared64BitDoesNotStart) {
  std::u16string line = u"\"" + std::u16string(kProbe64) + u"\" wow64";
  PROCESS_INFORMATION process{};
  // The 64-bit image is refused at creation, so no process exists.
  EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &process));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
}

}  // namespace
