// The setup bootstrapper in a machine, run elevated as a user would run
// it: the machine's own installer stand-in at its system path (placed,
// trusted and associated with ".msi" at boot), the runtime-installer
// stand-in as both runtime installers (listed in the trust store), the
// real device monitor service where a case needs it. What it did is read
// from the launch log, the registry, the files and its debugger output
// (which carries its printed messages).
#include <windows.h>
#include <aclapi.h>
#include <shlobj.h>
#include <wintrust.h>

#include <gtest/gtest.h>

#include <machine/Acl.h>
#include <machine/DrivePath.h>
#include <machine/FaultPlanFile.h>
#include <machine/MachineTest.h>
#include <machine/Tokens.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char16_t kSetupor[] = u"C:\\Users\\interactive\\Downloads\\Setupor.exe";
constexpr char16_t kDatabase[] = u"C:\\ProgramData\\ZARN\\Installers\\Tavra\\ZarnInstaller.msi";
constexpr char16_t kMsiexec[] = u"C:\\Windows\\system32\\msiexec.exe";
constexpr char16_t kTemp[] = u"C:\\Users\\administrator\\AppData\\Local\\Temp";
constexpr char16_t kServiceFolder[] = u"C:\\Program Files\\Tavra\\";
constexpr char16_t kDriverKey[] = u"Software\\ZARN\\Audio\\Drivers\\{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}";
constexpr char16_t kBackupKey[] =
    u"Software\\ZARN\\Audio\\Drivers\\SettingsBackup_{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}";
constexpr char16_t kInstances[] = u"\\010203043F8C0000D7C30000DECAFBAD\\Instances";
constexpr char16_t kLegacyInstances[] = u"\\010203043F8C0000D7C30000DEADBEEF\\Instances";
constexpr char16_t kInstance1[] = u"\\00000000000000000000000000000001";
constexpr char16_t kProductCode[] = u"{5A1C2E74-0B3D-4F6E-9C21-7D8E4F10A2B3}";
constexpr char16_t kOldProductCode[] = u"{0B9E3C11-7F2A-4D60-8E55-1A2B3C4D5E6F}";
constexpr char16_t kUninstall[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr char16_t kRuntimeKey[] = u"Software\\TavraRuntimeInstaller";
constexpr char16_t kLowlatServer[] =
    u"Software\\Classes\\CLSID\\{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}\\InprocServer32";

struct SetupRun {
  uint32_t exitCode = 0xFFFFFFFF;
  std::string output;    // what it printed (its debugger output without the shell's records)
  std::string launches;  // the launch log's lines of this run
};

// Registry access in HKEY_LOCAL_MACHINE; view 32 or 64.
REGSAM View(int view) { return view == 64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

bool KeyExists(const std::u16string &path, int view = 32) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | View(view), &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::optional<std::vector<BYTE>> Value(const std::u16string &path, const char16_t *name, int view = 32) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | View(view), &key) != ERROR_SUCCESS)
    return std::nullopt;
  std::vector<BYTE> data(8192);
  DWORD size = static_cast<DWORD>(data.size());
  LSTATUS status = RegQueryValueExW(key, name, nullptr, nullptr, data.data(), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return std::nullopt;
  data.resize(size);
  return data;
}

std::u16string Text(const std::u16string &path, const char16_t *name, int view = 32) {
  auto data = Value(path, name, view);
  if (!data) return u"<none>";
  data->resize(data->size() + 2);
  return reinterpret_cast<const char16_t *>(data->data());
}

// Deletes the key with every key below it.
void DeleteTree(const std::u16string &path, int view = 32) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | View(view), &key) != ERROR_SUCCESS) return;
  WCHAR name[256];
  for (DWORD length = 256; RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
       length = 256) {
    DeleteTree(path + u"\\" + name, view);
    if (KeyExists(path + u"\\" + name, view)) break;  // could not delete: stop rather than loop
  }
  RegCloseKey(key);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), View(view), 0);
}

void SetRaw(const std::u16string &path, const char16_t *name, DWORD type, const void *data, size_t size,
            int view = 32) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | View(view), nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, type, static_cast<const BYTE *>(data), static_cast<DWORD>(size));
  RegCloseKey(key);
}

void SetText(const std::u16string &path, const char16_t *name, const std::u16string &text, int view = 32) {
  SetRaw(path, name, REG_SZ, text.c_str(), (text.size() + 1) * 2, view);
}

// A bool value block as the package's programs write it: the block's
// size, 0, the type (1), the value.
std::vector<BYTE> BoolBlock(bool value) {
  std::vector<BYTE> block(13, 0);
  block[0] = 13;
  block[8] = 1;
  block[12] = value ? 1 : 0;
  return block;
}

std::string HostText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("<none>");
}

// What a folder's or file's recorded security lets the interactive user
// do: its owner, and whether any right that changes it is granted.
struct UserAccess {
  bool ownerIsAdministrators = false;
  bool userMayChange = true;
  bool protectedDacl = false;
};

UserAccess AccessOf(const std::u16string &path) {
  UserAccess access;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
    return access;
  access.ownerIsAdministrators = machine::SidBytes(owner) == machine::MakeSid(5, {32, 544});
  auto entries = machine::ParseAcl(dacl, dacl->AclSize).value_or(std::vector<machine::AceEntry>{});
  const auto &user = machine::TokenOf(machine::MachineUser::Interactive);
  // Write data or add a file, append or add a folder, extended attributes,
  // delete a child, attributes, delete, change the DACL, take ownership.
  const DWORD kChanges[] = {0x2, 0x4, 0x10, 0x40, 0x100, 0x10000, 0x40000, 0x80000};
  // An owner may always change the DACL.
  access.userMayChange = user.Holds(machine::SidBytes(owner).value_or(std::vector<uint8_t>{}));
  for (DWORD right : kChanges) access.userMayChange |= machine::AccessAllowed(entries, user, right);
  SECURITY_DESCRIPTOR_RELATIVE header;
  std::memcpy(&header, descriptor, sizeof(header));
  access.protectedDacl = (header.Control & SE_DACL_PROTECTED) != 0;
  LocalFree(descriptor);
  return access;
}

class SetuporTest : public machine::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    if (HasFatalFailure()) return;
    // The system's installer is the machine's own: placed in system32,
    // trusted and associated with ".msi" at boot.
    ASSERT_TRUE(std::filesystem::exists(Host(kMsiexec)));
    // The runtime installers the bootstrapper carries are this program's
    // bytes: listing one copy lists them.
    InstallProgram("RuntimeInstaller", u"C:\\Signed\\vcredist.exe");
    ASSERT_EQ(machine().AddTrust(u"C:\\Signed\\vcredist.exe"), "");
  }

  std::string Host(const std::u16string &windowsPath) { return machine::HostPathOf(root(), windowsPath); }
  std::string Launches() { return HostText(root() + "/Logs/launches.log"); }

  // Starts the bootstrapper as the administrator, without waiting.
  std::optional<uint32_t> StartSetup(const char *build, const std::u16string &arguments,
                                     const std::u16string &path = kSetupor) {
    InstallProgram(build, path);
    uint32_t error = 0;
    auto process = machine().Run(u"\"" + path + u"\" " + arguments, &error, machine::MachineUser::Administrator);
    EXPECT_TRUE(process) << "start error " << error;
    return process;
  }

  SetupRun RunSetup(const char *build, const std::u16string &arguments, const std::u16string &path = kSetupor) {
    SetupRun run;
    const size_t before = Launches().size();
    auto process = StartSetup(build, arguments, path);
    if (!process) return run;
    auto code = machine().WaitForExit(*process, std::chrono::milliseconds(machine::kWaitBoundMs));
    EXPECT_TRUE(code) << "the bootstrapper did not end";
    run.exitCode = code.value_or(0xFFFFFFFF);
    const std::string debug = machine().DebugOutput(*process);
    for (size_t at = 0, end; at < debug.size(); at = end + 1) {
      end = debug.find('\n', at);
      if (end == std::string::npos) end = debug.size() - 1;
      if (debug.compare(at, 12, "ShellExecute") != 0) run.output += debug.substr(at, end + 1 - at);
    }
    std::string log = Launches();
    run.launches = log.size() > before ? log.substr(before) : "";
    return run;
  }

  // The real device monitor service, installed as an earlier installation
  // left it, running, with instance 1 created at its start.
  void StartService() {
    InstallProgram("Plugwatch", std::u16string(kServiceFolder) + u"Plugwatch.exe");
    ASSERT_EQ(machine().CreateService(u"TavraPlugwatch",
                                      u"\"" + std::u16string(kServiceFolder) + u"Plugwatch.exe\"", SERVICE_AUTO_START),
              0u);
    ASSERT_EQ(machine().StartService(u"TavraPlugwatch"), 0u);
    WaitForService(SERVICE_RUNNING);
    ASSERT_TRUE(machine::WaitUntil([&] { return KeyExists(std::u16string(kDriverKey) + kInstances + kInstance1); },
                                   machine::kWaitBound));
  }
  void WaitForService(DWORD state) {
    ASSERT_TRUE(machine::WaitUntil(
        [&] {
          auto status = machine().QueryService(u"TavraPlugwatch");
          return status && status->state == state;
        },
        machine::kWaitBound));
  }

  // Holds the bootstrapper at its installer's start, after its backup (the
  // fault plan's hold on the CreateProcessW of msiexec.exe).
  void HoldInstallerStart() {
    machine::CallFault hold;
    hold.function = "CreateProcessW";
    hold.hold = true;
    hold.argumentContains = u"msiexec.exe";
    ASSERT_TRUE(machine().PlanFaults({hold}));
  }

  void ScriptRuntimeExit(const char16_t *fileName, DWORD code) {
    SetRaw(std::u16string(kRuntimeKey) + u"\\ExitCodes", fileName, REG_DWORD, &code, 4);
  }
  std::u16string RuntimeRuns() { return Text(kRuntimeKey, u"Runs"); }

  // The folders left in the account's temporary folder.
  std::vector<std::string> TemporaryFolders() {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(Host(kTemp))) names.push_back(entry.path().string());
    return names;
  }
};

size_t Find(const std::string &text, const std::string &part, size_t from = 0) {
  size_t at = text.find(part, from);
  return at == std::string::npos ? std::string::npos : at;
}

TEST_F(SetuporTest, QuietInstallationRunsEveryStepInOrder) {
  StartService();
  const std::u16string attached = std::u16string(kDriverKey) + kInstances + kInstance1 + u"\\Attached";
  SetRaw(attached, nullptr, REG_BINARY, BoolBlock(true).data(), 13);

  SetupRun run = RunSetup("SetuporPlain", u"/quiet");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(RuntimeRuns(), u"vcredist_x86.exe /install /quiet;vcredist_x64.exe /install /quiet;");

  // Both runtime installers from one new folder in the administrator's
  // temporary folder, then the system's installer with the database.
  const std::string temp = "C:\\Users\\administrator\\AppData\\Local\\Temp\\";
  size_t x86 = Find(run.launches, "show 10): \"" + temp);
  ASSERT_NE(x86, std::string::npos) << run.launches;
  const std::string folder = run.launches.substr(x86 + 11, temp.size() + 36 + 1);
  EXPECT_EQ(folder.back(), '\\') << folder;
  size_t x64 = Find(run.launches, folder + "vcredist_x64.exe\" /install /quiet");
  size_t msi = Find(run.launches,
                    "show 10): \"C:\\Windows\\system32\\msiexec.exe\" /i "
                    "\"C:\\ProgramData\\ZARN\\Installers\\Tavra\\ZarnInstaller.msi\" /quiet");
  EXPECT_LT(Find(run.launches, folder + "vcredist_x86.exe\" /install /quiet"), x64) << run.launches;
  EXPECT_LT(x64, msi) << run.launches;
  EXPECT_NE(msi, std::string::npos) << run.launches;

  // The product-definition files in the 32-bit program files folder.
  const std::string icon = HostText(TAVRA_PRODUCT_ICON);
  EXPECT_EQ(HostText(Host(u"C:\\Program Files (x86)\\Common Files\\Zarn\\Icons\\Tavra Driver.ICO")), icon);
  EXPECT_NE(HostText(Host(u"C:\\Program Files (x86)\\Common Files\\Zarn\\CustomDataHubkeep\\Tavra Driver.XML"))
                .find("<Product DisplayName=\"Tavra Driver\""),
            std::string::npos);
  EXPECT_NE(HostText(Host(kDatabase)), "<none>") << "the database stays";

  // Control 128 marked the instance detached; the database's entries are
  // in; the backup and the temporary folder are gone.
  EXPECT_EQ(Value(attached, nullptr), BoolBlock(false));
  EXPECT_EQ(Text(kDriverKey, u"ProductCode"), kProductCode);
  EXPECT_EQ(Text(std::u16string(kUninstall) + kProductCode, u"DisplayVersion", 64), u"1.1.0");
  EXPECT_FALSE(KeyExists(kBackupKey));
  EXPECT_EQ(TemporaryFolders(), std::vector<std::string>{});
}

// The package's own build on a machine without it: the service's program,
// its registration and start, the driver key and the uninstall entry; then
// the same installation over it (the running service is told, stopped and
// started again, its instance kept).
TEST_F(SetuporTest, ThePackageInstallsItselfAndAgainOverItself) {
  SetupRun run = RunSetup("Setupor", u"/quiet");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  WaitForService(SERVICE_RUNNING);
  EXPECT_EQ(Text(kDriverKey, u"SoftwarePath"), u"C:\\Program Files\\Tavra");
  EXPECT_EQ(Text(kDriverKey, u"SoftwarePath", 64), u"C:\\Program Files\\Tavra");
  EXPECT_EQ(Text(kDriverKey, u"ProductCode"), kProductCode);
  EXPECT_EQ(Text(std::u16string(kUninstall) + kProductCode, u"DisplayVersion", 64), u"1.1.0");
  EXPECT_EQ(Text(u"SYSTEM\\CurrentControlSet\\Services\\TavraPlugwatch", u"ImagePath"),
            u"\"C:\\Program Files\\Tavra\\Plugwatch.exe\"");
  // Every deliverable with the build's bytes, the 64-bit ones in "x64", and
  // the registration of both views, each naming its own modules.
  const struct {
    const char *built;
    const char16_t *installed;
  } files[] = {{"Brokerd", u"Brokerd.exe"},       {"Parmlink.dll", u"Parmlink.dll"},
               {"x64/Parmlink.dll", u"x64\\Parmlink.dll"}, {"Lowlat.dll", u"Lowlat.dll"},
               {"x64/Lowlat.dll", u"x64\\Lowlat.dll"},     {"Hostlat.dll", u"Hostlat.dll"},
               {"Plugwatch", u"Plugwatch.exe"},    {"Rebinder", u"x64\\Rebinder.exe"},
               {"Panel", u"Panel.exe"},            {"IniFileManager.dll", u"IniFileManager.dll"},
               {"Tavra.inf", u"Tavra.inf"}};
  for (const auto &file : files)
    EXPECT_TRUE(HostText(Host(std::u16string(kServiceFolder) + file.installed)) ==
                HostText(machine::ProgramFolder() + "/" + file.built))
        << file.built;
  EXPECT_EQ(Text(kLowlatServer, u""), u"C:\\Program Files\\Tavra\\Lowlat.dll");
  EXPECT_EQ(Text(kLowlatServer, u"", 64), u"C:\\Program Files\\Tavra\\x64\\Lowlat.dll");
  EXPECT_EQ(Text(u"SOFTWARE\\ASIO\\Tavra Workstation", u"CLSID"), u"{BAB6B731-DE16-4BE5-B52E-B6FF9A3405BF}");
  EXPECT_EQ(Text(kDriverKey, u"ParmlinkLib", 64), u"x64\\Parmlink.dll");
  EXPECT_EQ(Text(kDriverKey, u"RebinderApp", 64), u"x64\\Rebinder.exe");
  EXPECT_EQ(Text(std::u16string(kDriverKey) + u"\\RebinderCandidates", u"USB\\VID_8C3F&PID_C3D7&MI_01"),
            u"C:\\Program Files\\Tavra\\Tavra.inf");
  const std::u16string instance = std::u16string(kDriverKey) + kInstances + kInstance1;
  ASSERT_TRUE(machine::WaitUntil([&] { return KeyExists(instance); }, machine::kWaitBound));
  SetText(instance, u"LastPath", u"\\\\?\\usb#kept");

  run = RunSetup("Setupor", u"/quiet");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  WaitForService(SERVICE_RUNNING);
  EXPECT_EQ(Text(instance, u"LastPath"), u"\\\\?\\usb#kept");
  EXPECT_TRUE(Value(instance, u"LastDetachTime").has_value()) << "detached by control 128";
  EXPECT_TRUE(machine::WaitUntil([&] { return !KeyExists(kBackupKey); }, machine::kWaitBound));
}

// Without the service the control is passed over and the run goes on.
TEST_F(SetuporTest, SwitchesChooseHowTheDatabaseRuns) {
  const std::string database = "\"C:\\ProgramData\\ZARN\\Installers\\Tavra\\ZarnInstaller.msi\"";
  const std::string installer = "\"C:\\Windows\\system32\\msiexec.exe\" ";
  struct Case {
    std::u16string arguments;
    std::string installerLine;  // as the launch log has it
  };
  const Case cases[] = {
      {u"-quiet", installer + "/i " + database + " /quiet"},
      {u"-msiargs #/i $MSIPATH /l*v x#", installer + "/i " + database + " /l*v x"},
      {u"/QUIET /msiargs \"/i $MSIPATH /passive\"", installer + "/i " + database + " /passive"},
      {u"/msiargs #/i $MSIPATH /passive# /quiet", installer + "/i " + database + " /quiet"},
      {u"/unknown /quiet /other", installer + "/i " + database + " /quiet"},
      // No template: the database opens through its association.
      {u"", installer + "/i " + database},
      {u"/msiargs #/i $MSIPATH /quiet", installer + "/i " + database},
  };
  for (const Case &c : cases) {
    SetupRun run = RunSetup("SetuporPlain", c.arguments);
    EXPECT_NE(run.launches.find("): " + c.installerLine + "\n"), std::string::npos)
        << c.installerLine << "\n" << run.launches;
    EXPECT_EQ(run.exitCode, 0u) << c.installerLine << "\n" << run.output;
    EXPECT_EQ(Text(kDriverKey, u"ProductCode"), kProductCode);
  }
}

// 0, 1638 (another version installed) and 3010 (installed, restart
// pending) report a runtime in place; any other code stops the run before
// the service is told anything and before the database runs, and the exit
// code is the installer's.
TEST_F(SetuporTest, RuntimeInstallerResultsDecideWhetherTheRunGoesOn) {
  struct Case {
    const char16_t *installer;
    DWORD code;
    bool goesOn;
  };
  const Case cases[] = {
      {u"vcredist_x86.exe", ERROR_PRODUCT_VERSION, true},
      {u"vcredist_x64.exe", ERROR_SUCCESS_REBOOT_REQUIRED, true},
      {u"vcredist_x86.exe", ERROR_INSTALL_FAILURE, false},
      {u"vcredist_x64.exe", ERROR_INSTALL_FAILURE, false},
  };
  for (const Case &c : cases) {
    DeleteTree(std::u16string(kRuntimeKey) + u"\\ExitCodes");
    ScriptRuntimeExit(c.installer, c.code);
    const size_t leftBefore = TemporaryFolders().size();
    SetupRun run = RunSetup("SetuporPlain", u"/quiet");
    const bool databaseRan = run.launches.find("msiexec.exe") != std::string::npos;
    EXPECT_EQ(databaseRan, c.goesOn) << c.code << "\n" << run.launches;
    EXPECT_EQ(run.exitCode, c.goesOn ? 0u : c.code);
    // A stopped run leaves its folder; the next run removes it.
    EXPECT_EQ(TemporaryFolders().size(), c.goesOn ? 0u : 1u) << "left before: " << leftBefore;
    EXPECT_FALSE(KeyExists(kBackupKey));
  }
  EXPECT_EQ(Text(kDriverKey, u"ProductCode"), kProductCode) << "from the runs that went on";
}

// Each installer runs only when the trust store lists its file: an
// unlisted runtime installer is not started and stops the run; a planted
// "msiexec.exe" beside the bootstrapper is never the one that runs.
TEST_F(SetuporTest, OnlyTrustedInstallersFromTheirOwnPlacesRun) {
  InstallProgram("CommandLineProbe", u"C:\\Users\\interactive\\Downloads\\msiexec.exe");
  SetupRun run = RunSetup("SetuporPlain", u"/quiet");
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.launches.find("Downloads\\msiexec.exe"), std::string::npos) << run.launches;
  EXPECT_NE(run.launches.find("system32\\msiexec.exe"), std::string::npos) << run.launches;

  std::filesystem::remove(root() + "/Trust/machine.cat");
  DeleteTree(kRuntimeKey);
  run = RunSetup("SetuporPlain", u"/quiet");
  EXPECT_EQ(run.exitCode, static_cast<uint32_t>(TRUST_E_NOSIGNATURE));
  EXPECT_EQ(run.output, "WinVerifyTrust failed (0x800B0100)\n");
  EXPECT_EQ(RuntimeRuns(), u"<none>");
  EXPECT_EQ(run.launches.find("vcredist"), std::string::npos) << run.launches;
  EXPECT_EQ(run.launches.find("msiexec"), std::string::npos) << run.launches;
}

// The database's code is the bootstrapper's: 3010 passes through.
TEST_F(SetuporTest, TheDatabasesRestartRequestIsTheExitCode) {
  SetupRun run = RunSetup("SetuporReboot", u"/quiet");
  EXPECT_EQ(run.exitCode, static_cast<uint32_t>(ERROR_SUCCESS_REBOOT_REQUIRED));
  EXPECT_FALSE(KeyExists(kBackupKey));
}

// The legacy reset follows the installed version that the driver key's
// ProductCode names; only 1.0.0 to 1.0.13 reset the old instances, and
// reading the version never creates an uninstall entry.
TEST_F(SetuporTest, LegacyResetFollowsTheInstalledVersion) {
  struct Case {
    const char16_t *productCode;    // null: none in the driver key
    const char16_t *displayVersion;  // null: no uninstall entry
    bool resets;
  };
  const Case cases[] = {
      {kOldProductCode, u"1.0.13.5", true}, {kOldProductCode, u"1.0.14", false},
      {kOldProductCode, u"1.1.0", false},   {kOldProductCode, u"1.0", false},
      {nullptr, u"1.0.13", false},          {kOldProductCode, nullptr, false},
  };
  const std::u16string legacy = std::u16string(kDriverKey) + kLegacyInstances + kInstance1;
  for (const Case &c : cases) {
    DeleteTree(kDriverKey);
    for (const char16_t *code : {kOldProductCode, kProductCode}) DeleteTree(std::u16string(kUninstall) + code, 64);
    SetRaw(legacy + u"\\Attached", nullptr, REG_BINARY, BoolBlock(true).data(), 13);
    SetRaw(legacy, u"Initialized", REG_BINARY, BoolBlock(true).data(), 13);
    if (c.productCode) SetText(kDriverKey, u"ProductCode", c.productCode);
    if (c.displayVersion)
      SetText(std::u16string(kUninstall) + kOldProductCode, u"DisplayVersion", c.displayVersion, 64);

    SetupRun run = RunSetup("SetuporPlain", u"/quiet");
    const std::string version = c.displayVersion ? "version set" : "no entry";
    EXPECT_EQ(run.exitCode, 0u) << version;
    EXPECT_EQ(Value(legacy + u"\\Attached", nullptr), BoolBlock(!c.resets)) << version;
    EXPECT_EQ(Value(legacy, u"Initialized"), BoolBlock(!c.resets)) << version;
    EXPECT_EQ(Value(legacy, u"LastDetachTime").has_value(), c.resets) << version;
    EXPECT_EQ(KeyExists(std::u16string(kUninstall) + kOldProductCode, 64), c.displayVersion != nullptr) << version;
  }
}

// A build carrying uninstallers of old versions asks first (its strings 500
// and 501), then installs the runtime libraries, then runs each uninstaller
// without arguments: the last one's result decides whether the run goes on.
TEST_F(SetuporTest, CarriedUninstallersRunAfterTheUsersYes) {
  struct Case {
    int32_t answer;
    const char16_t *failing;  // the uninstaller scripted to exit with 1603
    uint32_t exitCode;
    const char16_t *runs;
    bool databaseRan;
  };
  const char16_t *kAll = u"vcredist_x86.exe /install /quiet;vcredist_x64.exe /install /quiet;vn_isu.exe ;vn_isu2.exe ;";
  const Case cases[] = {
      {IDYES, nullptr, 0, kAll, true},
      {IDNO, nullptr, ERROR_INSTALL_USEREXIT, u"<none>", false},
      {IDYES, u"vn_isu2.exe", ERROR_INSTALL_FAILURE, kAll, false},
      {IDYES, u"vn_isu.exe", 0, kAll, true},
  };
  for (const Case &c : cases) {
    DeleteTree(kRuntimeKey);
    if (c.failing) ScriptRuntimeExit(c.failing, ERROR_INSTALL_FAILURE);
    machine::MessageBoxPlan plan;
    plan.rules.push_back({u"Tavra Setup", u"", c.answer});
    ASSERT_EQ(machine().SetMessageBoxPlan(plan), 0u);
    const size_t boxesBefore = machine().MessageBoxes().size();

    SetupRun run = RunSetup("SetuporUninstall", u"/quiet");
    const std::string which = "answer " + std::to_string(c.answer);
    EXPECT_EQ(run.exitCode, c.exitCode) << which << run.output;
    EXPECT_EQ(RuntimeRuns(), c.runs) << which;
    EXPECT_EQ(run.launches.find("msiexec.exe") != std::string::npos, c.databaseRan) << which << run.launches;
    auto boxes = machine().MessageBoxes();
    ASSERT_EQ(boxes.size(), boxesBefore + 1) << which;
    EXPECT_EQ(boxes.back().text, u"An earlier Tavra driver is installed. Remove it first?");
    EXPECT_EQ(boxes.back().flags & 0xF, static_cast<uint32_t>(MB_YESNO));
    // The temporary folder stays only when an uninstaller stopped the run.
    EXPECT_EQ(TemporaryFolders().size(), c.failing && !c.databaseRan ? 1u : 0u) << which;
    std::filesystem::remove_all(Host(kTemp));
    std::filesystem::create_directories(Host(kTemp));
  }
}

// On 32-bit Windows: only the 32-bit runtime installer, the 32-bit
// database, the installed version read in the one view, and the product
// files in the one program files folder.
class SetuporOn32BitWindowsTest : public SetuporTest {
 protected:
  std::optional<machine::MachineConfig> BootConfig() const override {
    machine::MachineConfig config;
    config.os64Bit = false;
    return config;
  }
};

TEST_F(SetuporOn32BitWindowsTest, InstallsThe32BitPackage) {
  const std::u16string legacy = std::u16string(kDriverKey) + kLegacyInstances + kInstance1;
  SetRaw(legacy, u"Initialized", REG_BINARY, BoolBlock(true).data(), 13);
  SetText(kDriverKey, u"ProductCode", kOldProductCode);
  SetText(std::u16string(kUninstall) + kOldProductCode, u"DisplayVersion", u"1.0.13.5");

  SetupRun run = RunSetup("SetuporPlain", u"/quiet");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_EQ(RuntimeRuns(), u"vcredist_x86.exe /install /quiet;");
  EXPECT_EQ(run.launches.find("vcredist_x64.exe"), std::string::npos) << run.launches;
  EXPECT_EQ(HostText(Host(kDatabase)), HostText(TAVRA_PLAIN_PAYLOAD "/ZarnInstaller32.msi"));
  EXPECT_EQ(HostText(Host(u"C:\\Program Files\\Common Files\\Zarn\\Icons\\Tavra Driver.ICO")),
            HostText(TAVRA_PRODUCT_ICON));
  EXPECT_FALSE(std::filesystem::exists(Host(u"C:\\Program Files (x86)")));
  EXPECT_EQ(Value(legacy, u"Initialized"), BoolBlock(false)) << "the version was read in the one view";
  EXPECT_EQ(Text(std::u16string(kUninstall) + kProductCode, u"DisplayVersion"), u"1.1.0");
}

// The package's own build on 32-bit Windows: no 64-bit module and no
// rebinding tool (a 64-bit program), and the one view holds the 32-bit
// modules' registration.
TEST_F(SetuporOn32BitWindowsTest, ThePackageInstallsIts32BitModulesAlone) {
  SetupRun run = RunSetup("Setupor", u"/quiet");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  WaitForService(SERVICE_RUNNING);
  EXPECT_TRUE(std::filesystem::exists(Host(u"C:\\Program Files\\Tavra\\Lowlat.dll")));
  EXPECT_FALSE(std::filesystem::exists(Host(u"C:\\Program Files\\Tavra\\x64")));
  EXPECT_EQ(Text(kLowlatServer, u""), u"C:\\Program Files\\Tavra\\Lowlat.dll");
  EXPECT_EQ(Text(kDriverKey, u"ParmlinkLib"), u"Parmlink.dll");
  EXPECT_EQ(Text(kDriverKey, u"RebinderApp"), u"<none>");
}

// An installation that stops the service and writes the driver key anew:
// the service's start during the run restores the instances, and the
// backup goes; without that start the backup stays for the next one.
TEST_F(SetuporTest, SettingsSurviveAnInstallationThatRewritesTheDriverKey) {
  StartService();
  const std::u16string instance = std::u16string(kDriverKey) + kInstances + kInstance1;
  SetText(instance, u"LastPath", u"\\\\?\\usb#tavra");
  ASSERT_EQ(machine().ControlService(u"TavraPlugwatch", SERVICE_CONTROL_STOP).error, 0u);
  WaitForService(SERVICE_STOPPED);
  auto lastPath = Value(instance, u"LastPath");
  ASSERT_TRUE(lastPath);
  ASSERT_EQ(machine().StartService(u"TavraPlugwatch"), 0u);
  WaitForService(SERVICE_RUNNING);

  SetupRun run = RunSetup("SetuporRewriteRestart", u"/quiet");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  WaitForService(SERVICE_RUNNING);
  EXPECT_EQ(Value(instance, u"LastPath"), lastPath);
  EXPECT_TRUE(Value(instance, u"LastDetachTime").has_value());
  EXPECT_TRUE(machine::WaitUntil([&] { return !KeyExists(kBackupKey); }, machine::kWaitBound))
      << "restored by the service's start";

  run = RunSetup("SetuporRewrite", u"/quiet");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_FALSE(KeyExists(instance)) << "the installer removed it";
  EXPECT_EQ(Value(std::u16string(kBackupKey) + kInstances + kInstance1, u"LastPath"), lastPath)
      << "the backup is the settings' only copy now";
  ASSERT_EQ(machine().StartService(u"TavraPlugwatch"), 0u);
  WaitForService(SERVICE_RUNNING);
  EXPECT_TRUE(machine::WaitUntil([&] { return !KeyExists(kBackupKey); }, machine::kWaitBound));
  EXPECT_EQ(Value(instance, u"LastPath"), lastPath);
}

// The folders the database is written to are the administrators', with a
// DACL that lets users only read, whether the bootstrapper made them or a
// user made them first and opened them to everyone; a database planted there
// is replaced, not overwritten in place.
TEST_F(SetuporTest, TheInstallersFoldersAreTheAdministratorsWhoeverMadeThem) {
  const std::u16string levels[] = {u"C:\\ProgramData\\ZARN", u"C:\\ProgramData\\ZARN\\Installers",
                                   u"C:\\ProgramData\\ZARN\\Installers\\Tavra", kDatabase};
  for (bool userMadeThem : {false, true}) {
    std::filesystem::remove_all(Host(levels[0]));
    if (userMadeThem) {
      ASSERT_EQ(SHCreateDirectoryExW(nullptr, levels[2].c_str(), nullptr), ERROR_SUCCESS);
      HANDLE planted = CreateFileW(kDatabase, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(planted, INVALID_HANDLE_VALUE);
      CloseHandle(planted);
      std::vector<uint8_t> open =
          machine::BuildAcl({{ACCESS_ALLOWED_ACE_TYPE, 3, FILE_ALL_ACCESS, machine::MakeSid(1, {0})}});
      for (const std::u16string &level : levels) {
        std::u16string name = level;
        ASSERT_EQ(SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                        reinterpret_cast<PACL>(open.data()), nullptr),
                  static_cast<DWORD>(ERROR_SUCCESS));
        ASSERT_TRUE(AccessOf(level).userMayChange) << "the user's own folder";
      }
    }
    SetupRun run = RunSetup("SetuporPlain", u"/quiet");
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_NE(run.launches.find("ZarnInstaller.msi"), std::string::npos) << run.launches;
    for (const std::u16string &level : levels) {
      UserAccess access = AccessOf(level);
      const std::string which = (userMadeThem ? "made by the user: " : "made fresh: ") + Host(level);
      if (&level != &levels[3]) {
        EXPECT_TRUE(access.ownerIsAdministrators) << which;
        EXPECT_TRUE(access.protectedDacl) << which;
      }
      EXPECT_FALSE(access.userMayChange) << which;
    }
  }
}

// Failures to extract print their message with the code; a runtime
// installer's stops the run with it, the database's ends the run with it
// after the backup was handled, a product file's lets the run go on; the
// temporary folder is tried under a bounded number of names.
TEST_F(SetuporTest, ExtractionFailuresPrintTheirMessageAndCode) {
  auto fault = [](const char *function, DWORD error, const std::u16string &argument, uint32_t times = 1) {
    machine::CallFault f;
    f.function = function;
    f.error = error;
    f.argumentContains = argument;
    f.times = times;
    return f;
  };
  struct Case {
    machine::CallFault fault;
    std::string output;
    uint32_t exitCode;
    bool databaseRan;
  };
  const Case cases[] = {
      {fault("CreateFileW", ERROR_ACCESS_DENIED, u"ZarnInstaller.msi"), "CreateFile failed (5)\n", 5, false},
      {fault("CreateFileW", ERROR_ACCESS_DENIED, u"vcredist_x86.exe"), "CreateFile failed (5)\n", 5, false},
      {fault("WriteFile", ERROR_WRITE_FAULT, u""), "WriteFile failed (29)\n", 29, false},
      {fault("CreateFileW", ERROR_ACCESS_DENIED, u"Tavra Driver.XML"), "CreateFile failed (5)\n", 0, true},
      {fault("UuidCreate", 1717, u"", 0), "CreateDirectory failed (1717)\n", 1717, false},
      {fault("GetTempPathW", ERROR_ACCESS_DENIED, u""), "GetTempPath failed (5)\n", 5, false},
      {fault("LoadResource", ERROR_NOT_ENOUGH_MEMORY, u"VC2013_REDIST_32"), "LocateResource failed (8)\n", 8, false},
      {fault("LoadResource", ERROR_NOT_ENOUGH_MEMORY, u"MSI64"), "LocateResource failed (8)\n", 8, false},
      {fault("LoadResource", ERROR_NOT_ENOUGH_MEMORY, u"PROD_DEF_FILE_ICO"), "LocateResource failed (8)\n", 0, true},
      {fault("SHCreateDirectoryExW", ERROR_ACCESS_DENIED, u"\\Installers"), "SHCreateDirectoryEx failed (5)\n", 5,
       false},
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(machine().PlanFaults({c.fault}));
    SetupRun run = RunSetup("SetuporPlain", u"/quiet");
    EXPECT_EQ(run.output, c.output) << c.fault.function;
    EXPECT_EQ(run.exitCode, c.exitCode) << c.fault.function;
    EXPECT_EQ(run.launches.find("msiexec.exe") != std::string::npos, c.databaseRan) << run.launches;
    EXPECT_FALSE(KeyExists(kBackupKey)) << c.fault.function;
  }
}

// Control 128 finding no service, refused by a stopped one, or the service
// refusing its open: ignored, and the run goes on to the database.
TEST_F(SetuporTest, TheDetachControlsFailureDoesNotStopTheRun) {
  auto expectTheRunGoesOn = [&](const char *what) {
    SetupRun run = RunSetup("SetuporPlain", u"/quiet");
    EXPECT_EQ(run.output, "") << what;
    EXPECT_EQ(run.exitCode, 0u) << what;
    EXPECT_NE(run.launches.find("msiexec.exe"), std::string::npos) << what;
  };
  expectTheRunGoesOn("no service");
  InstallProgram("Plugwatch", std::u16string(kServiceFolder) + u"Plugwatch.exe");
  ASSERT_EQ(machine().CreateService(u"TavraPlugwatch", u"\"" + std::u16string(kServiceFolder) + u"Plugwatch.exe\"",
                                    SERVICE_DEMAND_START),
            0u);
  expectTheRunGoesOn("a stopped service");
  machine::CallFault refused;
  refused.function = "OpenServiceW";
  refused.error = ERROR_ACCESS_DENIED;
  refused.argumentContains = u"TavraPlugwatch";
  ASSERT_TRUE(machine().PlanFaults({refused}));
  expectTheRunGoesOn("an open refused");
}


// Every type and size of value an instance key can hold, byte for byte
// through an installation that removes the driver key and writes it anew
// (the service's start during the run restores the instance from the
// backup): text with a NUL inside, multi-strings, empty and large binaries,
// and names up to the registry's limit.
TEST_F(SetuporTest, EveryValueSurvivesARewriteByteForByte) {
  StartService();
  const std::u16string instance = std::u16string(kDriverKey) + kInstances + kInstance1;
  auto bytes = [](const std::u16string &text) {
    return std::vector<BYTE>(reinterpret_cast<const BYTE *>(text.data()),
                             reinterpret_cast<const BYTE *>(text.data() + text.size()));
  };
  std::vector<BYTE> large(60 * 1024);
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<BYTE>(i * 7);
  struct Case {
    std::u16string name;
    DWORD type;
    std::vector<BYTE> data;
  };
  const Case cases[] = {
      {u"TextWithNul", REG_SZ, bytes(std::u16string(u"ab\0cd\0", 6))},
      {u"TextWithoutTerminator", REG_SZ, bytes(u"abc")},
      {u"Multi", REG_MULTI_SZ, bytes(std::u16string(u"one\0two\0\0", 9))},
      {u"Expand", REG_EXPAND_SZ, bytes(std::u16string(u"%TEMP%\\x\0", 9))},
      {u"EmptyBinary", REG_BINARY, {}},
      {u"LargeBinary", REG_BINARY, large},
      {u"Number", REG_DWORD, {1, 2, 3, 4}},
      {u"Wide", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
      {u"Untyped", REG_NONE, {9, 8, 7}},
      {u"", REG_SZ, bytes(std::u16string(u"default\0", 8))},
      {std::u16string(255, u'n'), REG_SZ, bytes(std::u16string(u"255\0", 4))},
      {std::u16string(16383, u'm'), REG_BINARY, {1}},
  };
  for (const Case &c : cases) SetRaw(instance, c.name.c_str(), c.type, c.data.data(), c.data.size());

  SetupRun run = RunSetup("SetuporRewriteRestart", u"/quiet");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_EQ(run.output, "");
  WaitForService(SERVICE_RUNNING);
  for (const Case &c : cases) {
    const std::string which = std::to_string(c.name.size()) + "-character name, type " + std::to_string(c.type);
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, instance.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &key), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExW(key, c.name.c_str(), nullptr, &type, nullptr, &size), ERROR_SUCCESS) << which;
    std::vector<BYTE> data(size + 1);
    EXPECT_EQ(RegQueryValueExW(key, c.name.c_str(), nullptr, &type, data.data(), &size), ERROR_SUCCESS) << which;
    data.resize(size);
    RegCloseKey(key);
    EXPECT_EQ(type, c.type) << which;
    EXPECT_EQ(data, c.data) << which;
  }
  EXPECT_TRUE(machine::WaitUntil([&] { return !KeyExists(kBackupKey); }, machine::kWaitBound));
}

// A backup that cannot be made whole stops the run before the installer,
// which may rewrite the driver key, and says so; the settings stay.
TEST_F(SetuporTest, AFailedBackupIsReportedAndNothingIsInstalled) {
  const std::u16string instance = std::u16string(kDriverKey) + kInstances + kInstance1;
  SetText(instance, u"LastPath", u"\\\\?\\usb#kept");
  machine::CallFault fault;
  fault.function = "RegCreateKeyExW";
  fault.error = ERROR_ACCESS_DENIED;
  fault.argumentContains = u"SettingsBackup_";
  ASSERT_TRUE(machine().PlanFaults({fault}));
  SetupRun run = RunSetup("SetuporRewrite", u"/quiet");
  EXPECT_EQ(run.exitCode, static_cast<uint32_t>(ERROR_INSTALL_FAILURE));
  EXPECT_EQ(run.output, "The settings backup failed; nothing was installed (1603)\n");
  EXPECT_EQ(run.launches.find("msiexec.exe"), std::string::npos) << run.launches;
  EXPECT_EQ(Text(instance, u"LastPath"), u"\\\\?\\usb#kept");
  EXPECT_EQ(TemporaryFolders(), std::vector<std::string>{});
}

// A run stopped after its backup and before its installer: its backup must
// not undo what changed since at the service's next start, and the next run
// removes its temporary folder, installs and keeps the settings.
TEST_F(SetuporTest, AStoppedRunsBackupUndoesNoLaterSetting) {
  StartService();
  const std::u16string instance = std::u16string(kDriverKey) + kInstances + kInstance1;
  SetText(instance, u"LastPath", u"\\\\?\\usb#before");
  HoldInstallerStart();
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, machine::FaultHeldEventName("CreateProcessW").c_str());
  ASSERT_TRUE(held);
  auto stopped = StartSetup("SetuporPlain", u"/quiet");
  ASSERT_TRUE(stopped);
  ASSERT_EQ(WaitForSingleObject(held, machine::kWaitBoundMs), WAIT_OBJECT_0);
  ASSERT_TRUE(KeyExists(kBackupKey));
  ASSERT_TRUE(machine().Terminate(*stopped, 1));
  ASSERT_TRUE(machine().WaitForExit(*stopped, std::chrono::milliseconds(machine::kWaitBoundMs)));
  CloseHandle(held);
  ASSERT_TRUE(machine().PlanFaults({}));
  ASSERT_EQ(TemporaryFolders().size(), 1u);

  SetText(instance, u"LastPath", u"\\\\?\\usb#after");
  ASSERT_EQ(machine().ControlService(u"TavraPlugwatch", SERVICE_CONTROL_STOP).error, 0u);
  WaitForService(SERVICE_STOPPED);
  ASSERT_EQ(machine().StartService(u"TavraPlugwatch"), 0u);
  WaitForService(SERVICE_RUNNING);
  EXPECT_EQ(Text(instance, u"LastPath"), u"\\\\?\\usb#after");
  EXPECT_FALSE(KeyExists(kBackupKey)) << "the start consumed it";

  SetupRun run = RunSetup("SetuporRewriteRestart", u"/quiet");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  WaitForService(SERVICE_RUNNING);
  EXPECT_EQ(Text(instance, u"LastPath"), u"\\\\?\\usb#after");
  EXPECT_TRUE(machine::WaitUntil([&] { return !KeyExists(kBackupKey); }, machine::kWaitBound));
  EXPECT_EQ(TemporaryFolders(), std::vector<std::string>{}) << "the stopped run's folder is gone";
}

// Two runs at once (a double click twice over): the second says another
// installation is in progress and ends with the installer's code for it,
// having started and changed nothing; the first completes as if alone.
TEST_F(SetuporTest, ASecondRunWhileOneRunsChangesNothing) {
  ScriptRuntimeExit(u"none.exe", 0);  // this process reads the (empty) fault plan now
  HoldInstallerStart();
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, machine::FaultHeldEventName("CreateProcessW").c_str());
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, machine::FaultReleaseEventName("CreateProcessW").c_str());
  ASSERT_TRUE(held && release);
  auto first = StartSetup("SetuporPlain", u"/quiet");
  ASSERT_TRUE(first);
  ASSERT_EQ(WaitForSingleObject(held, machine::kWaitBoundMs), WAIT_OBJECT_0);
  const std::u16string runs = RuntimeRuns();
  const size_t folders = TemporaryFolders().size();

  SetupRun second = RunSetup("SetuporPlain", u"/quiet", u"C:\\Users\\interactive\\Downloads\\Setupor (1).exe");
  EXPECT_EQ(second.exitCode, 1618u);
  EXPECT_EQ(second.output, "Another installation is in progress (1618)\n");
  EXPECT_EQ(second.launches.find("show 10"), std::string::npos) << "it started nothing:\n" << second.launches;
  EXPECT_EQ(RuntimeRuns(), runs);
  EXPECT_EQ(TemporaryFolders().size(), folders) << "the first run's folder stays";

  SetEvent(release);
  EXPECT_EQ(machine().WaitForExit(*first, std::chrono::milliseconds(machine::kWaitBoundMs)).value_or(0xFFFFFFFF), 0u);
  EXPECT_EQ(Text(kDriverKey, u"ProductCode"), kProductCode);
  EXPECT_FALSE(KeyExists(kBackupKey));
  EXPECT_EQ(TemporaryFolders(), std::vector<std::string>{});
  CloseHandle(held);
  CloseHandle(release);
}

// A database the installer refuses ends the run before anything of the
// package changes (no legacy reset, no detach, no product files, no
// backup), with the reason in one line and the installer's code.
TEST_F(SetuporTest, ARefusedDatabaseChangesNothing) {
  StartService();
  const std::u16string attached = std::u16string(kDriverKey) + kInstances + kInstance1 + u"\\Attached";
  SetRaw(attached, nullptr, REG_BINARY, BoolBlock(true).data(), 13);
  const std::u16string legacy = std::u16string(kDriverKey) + kLegacyInstances + kInstance1;
  SetRaw(legacy, u"Initialized", REG_BINARY, BoolBlock(true).data(), 13);
  SetText(kDriverKey, u"ProductCode", kOldProductCode);
  SetText(std::u16string(kUninstall) + kOldProductCode, u"DisplayVersion", u"1.0.13", 64);

  SetupRun run = RunSetup("SetuporRefused", u"/quiet");
  EXPECT_EQ(run.exitCode, static_cast<uint32_t>(ERROR_INSTALL_PACKAGE_INVALID));
  EXPECT_EQ(run.output, "The installer refuses the installation database (1620)\n");
  EXPECT_EQ(run.launches.find("msiexec.exe"), std::string::npos) << run.launches;
  EXPECT_EQ(Value(legacy, u"Initialized"), BoolBlock(true));
  EXPECT_FALSE(Value(legacy, u"LastDetachTime").has_value());
  EXPECT_EQ(Value(attached, nullptr), BoolBlock(true)) << "no detach";
  EXPECT_FALSE(std::filesystem::exists(Host(u"C:\\Program Files (x86)\\Common Files\\Zarn\\Icons\\Tavra Driver.ICO")));
  EXPECT_FALSE(
      std::filesystem::exists(Host(u"C:\\Program Files (x86)\\Common Files\\Zarn\\CustomDataHubkeep\\Tavra Driver.XML")));
  EXPECT_FALSE(KeyExists(kBackupKey));
  EXPECT_EQ(Text(kDriverKey, u"ProductCode"), kOldProductCode);
  EXPECT_EQ(TemporaryFolders(), std::vector<std::string>{});
}

}  // namespace
