// The installer stand-in as a program of the machine: run elevated with a
// database, it applies the description in order (files, both registry
// views, key deletion, a real service created, started and stopped) and
// exits with the description's code; a database it cannot read or refuses,
// or a command line it does not take, changes nothing and gives the
// installer's error; a step that fails stops the run there.
#include <windows.h>

#include <installer/InstallDescription.h>
#include <machine/DrivePath.h>
#include <machine/MachineTest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using installer::InstallDescription;
using installer::InstallEntry;
using installer::InstallStep;

constexpr const char16_t *kMsiexec = u"C:\\Windows\\system32\\msiexec.exe";
constexpr const char16_t *kDatabase = u"C:\\ProgramData\\Pkg\\Tavra.msi";
constexpr const char16_t *kProbe = u"C:\\Program Files\\Probe Service\\ServiceProbe.exe";
constexpr const char16_t *kService = u"TavraInstallProbe";
constexpr const char16_t *kDataFile = u"C:\\Program Files\\Tavra\\Data\\a.bin";

// Encodes each unit low byte first and appends a terminating zero unit, as REG_SZ data needs;
// u"ab" gives the bytes 61 00 62 00 00 00.
std::vector<uint8_t> Utf16(const std::u16string &text) {
  std::vector<uint8_t> bytes;
  for (char16_t c : text + u'\0') {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

class MsiexecStandInTest : public machine::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // When the base setup has failed fatally, the programs are not installed.
    if (HasFatalFailure()) return;
    InstallProgram("Msiexec", kMsiexec);
    InstallProgram("ServiceProbe", kProbe);
  }

  // Maps a drive path to its host-side file under root(), so the test reads and writes the
  // machine's files directly.
  std::string Host(const std::u16string &windowsPath) { return machine::HostPathOf(root(), windowsPath); }

  void WriteDrive(const std::u16string &windowsPath, const std::vector<uint8_t> &bytes) {
    std::filesystem::path path = Host(windowsPath);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  std::string ReadDrive(const std::u16string &windowsPath) {
    std::ifstream in(Host(windowsPath), std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("<none>");
  }

  uint32_t Install(const InstallDescription &description, const std::u16string &options = u" /quiet") {
    WriteDrive(kDatabase, installer::EncodeInstallDescription(description));
    return RunToExit(u"\"" + std::u16string(kMsiexec) + u"\" /i \"" + kDatabase + u"\"" + options,
                     machine::MachineUser::Administrator);
  }

  static std::u16string Text(REGSAM view, const char16_t *path, const char16_t *value) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS) return u"<no key>";
    WCHAR text[256] = {};
    // Two bytes are held back, so the zero-filled buffer always ends in a terminator, even when
    // the value fills the rest of it.
    DWORD size = sizeof text - 2;
    LSTATUS read = RegQueryValueExW(key, value, nullptr, nullptr, reinterpret_cast<BYTE *>(text), &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS ? std::u16string(text) : u"<no value>";
  }
  static bool KeyExists(REGSAM view, const char16_t *path) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }
  std::optional<DWORD> ServiceState() {
    auto status = machine().QueryService(kService);
    if (!status) return std::nullopt;
    return status->state;
  }
};

TEST_F(MsiexecStandInTest, AppliesEveryStepInOrderAndExitsWithTheDescriptionsCode) {
  // A key with a subkey in the 32-bit view, so the DeleteKey step has to remove a whole tree.
  HKEY old;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\TavraOld\\Instances\\One", 0, nullptr, 0,
                            KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &old, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(old);
  // The image path is quoted because it holds a space.
  std::u16string image = u"\"" + std::u16string(kProbe) + u"\"";
  InstallDescription d;
  d.exitCode = ERROR_SUCCESS_REBOOT_REQUIRED;
  // The copied data holds a zero byte to show the file is written as binary. Type 1 is REG_SZ, and
  // the same key name in the two views must end up as two separate values.
  d.entries = {
      {InstallStep::StopService, 0, 0, kService, u"", {}},  // not there yet: nothing to stop
      {InstallStep::CopyFile, 0, 0, kDataFile, u"", {'t', 'a', 'v', 0, 'r', 'a'}},
      {InstallStep::DeleteKey, 0, 32, u"Software\\TavraOld", u"", {}},
      {InstallStep::SetValue, 1, 32, u"Software\\TavraInstall", u"Path", Utf16(u"thirty-two")},
      {InstallStep::SetValue, 1, 64, u"Software\\TavraInstall", u"Path", Utf16(u"sixty-four")},
      {InstallStep::CreateService, SERVICE_DEMAND_START, 0, kService, image, {}},
      {InstallStep::StartService, 0, 0, kService, u"", {}},
  };
  EXPECT_EQ(Install(d, u" /quiet /l*v C:\\install.log"), ERROR_SUCCESS_REBOOT_REQUIRED);
  // The length argument keeps the embedded zero byte in the expected string.
  EXPECT_EQ(ReadDrive(kDataFile), std::string("tav\0ra", 6));
  EXPECT_FALSE(KeyExists(KEY_WOW64_32KEY, u"Software\\TavraOld"));
  EXPECT_EQ(Text(KEY_WOW64_32KEY, u"Software\\TavraInstall", u"Path"), u"thirty-two");
  EXPECT_EQ(Text(KEY_WOW64_64KEY, u"Software\\TavraInstall", u"Path"), u"sixty-four");
  // The start step waited for RUNNING, so the state can be checked right away.
  EXPECT_EQ(ServiceState(), SERVICE_RUNNING);
  EXPECT_NE(ReadDrive(u"C:\\install.log").find("installed, exit code 3010"), std::string::npos);

  // Installing again over it: the service exists, the file is replaced, and
  // a stop waits for the service to have stopped.
  d.exitCode = 0;
  d.entries = {{InstallStep::CreateService, SERVICE_DEMAND_START, 0, kService, image, {}},
               {InstallStep::CopyFile, 0, 0, kDataFile, u"", {'2'}},
               {InstallStep::StopService, 0, 0, kService, u"", {}}};
  EXPECT_EQ(Install(d), 0u);
  EXPECT_EQ(ReadDrive(kDataFile), "2");
  // The stop step waited for STOPPED before the run ended.
  EXPECT_EQ(ServiceState(), SERVICE_STOPPED);
}

TEST_F(MsiexecStandInTest, WhatItCannotReadOrTakeChangesNothing) {
  InstallDescription d;
  d.entries = {{InstallStep::CopyFile, 0, 0, kDataFile, u"", {'x'}},
               {InstallStep::CopyFile, 0, 0, u"C:\\Tavra\\..\\..\\escaped.bin", u"", {'x'}}};
  // The second entry's ".." path makes the whole description refused, so the first copy never runs
  // either.
  EXPECT_EQ(Install(d), ERROR_INSTALL_PACKAGE_INVALID);
  std::vector<uint8_t> lying = installer::EncodeInstallDescription({0, {d.entries[0]}});
  // Offset 16 is the count's low byte (8 magic + 4 format + 4 exit code). Entry 0 parses whole,
  // and then entry 1 finds 0 bytes left and is "cut short".
  lying[16] = 2;  // two entries claimed, one written
  WriteDrive(kDatabase, lying);
  struct Run {
    std::u16string arguments;
    uint32_t exitCode;
  };
  // In order: the cut-short database, a missing file, /i without its value, a trailing non-option,
  // and an uninstall of a product code nothing installed.
  const Run runs[] = {
      {u"/i \"C:\\ProgramData\\Pkg\\Tavra.msi\" /quiet", ERROR_INSTALL_PACKAGE_INVALID},
      {u"/i C:\\ProgramData\\Missing.msi /quiet", ERROR_INSTALL_PACKAGE_OPEN_FAILED},
      {u"/i", ERROR_INVALID_COMMAND_LINE},
      {u"/i \"C:\\ProgramData\\Pkg\\Tavra.msi\" /quiet extra", ERROR_INVALID_COMMAND_LINE},
      {u"/passive /x {00000000-0000-0000-0000-000000000000}", ERROR_UNKNOWN_PRODUCT},
  };
  for (const Run &run : runs) {
    EXPECT_EQ(RunToExit(u"\"" + std::u16string(kMsiexec) + u"\" " + run.arguments, machine::MachineUser::Administrator),
              run.exitCode);
  }
  // None of the runs wrote the target file or the path outside the drive.
  EXPECT_EQ(ReadDrive(kDataFile), "<none>");
  EXPECT_EQ(ReadDrive(u"C:\\escaped.bin"), "<none>");
}

TEST_F(MsiexecStandInTest, AFailedStepStopsTheRunThere) {
  WriteDrive(u"C:\\Blocker", {'f'});  // a file where a folder is needed
  InstallDescription d;
  // Type 4 is REG_DWORD, so each value carries exactly 4 bytes.
  d.entries = {{InstallStep::SetValue, 4, 32, u"Software\\TavraInstall", u"Before", {1, 0, 0, 0}},
               {InstallStep::CopyFile, 0, 0, u"C:\\Blocker\\a.bin", u"", {'x'}},
               {InstallStep::SetValue, 4, 32, u"Software\\TavraInstall", u"After", {1, 0, 0, 0}}};
  EXPECT_EQ(Install(d), ERROR_INSTALL_FAILURE);
  HKEY key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\TavraInstall", 0, KEY_READ | KEY_WOW64_32KEY, &key),
            ERROR_SUCCESS);
  // The value set before the failure remains, because nothing is rolled back; the value after it
  // was never set.
  EXPECT_EQ(RegQueryValueExW(key, u"Before", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(key, u"After", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

}  // namespace
