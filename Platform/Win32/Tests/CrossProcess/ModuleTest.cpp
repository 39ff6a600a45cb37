// Modules: loading by Windows name, DllMain at load, unload and exit (with
// the module's threads ended first at exit, as on Windows), the system
// modules the machine offers, and separate framework globals per module.
#include <windows.h>

#include <machine/MachineTest.h>

#include <chrono>
#include <optional>
#include <string>

namespace {

// Exit codes the probe's exit-loaded, free and exit-writing modes are expected to return.
constexpr DWORD kExitLoaded = 0xC0DE0001;
constexpr DWORD kFreed = 0xC0DE0002;
constexpr DWORD kExitWriting = 0xC0DE0003;

class ModuleTest : public machine::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    if (HasFatalFailure()) return;
    InstallProgram("ModuleProbe", u"C:\\Tools\\ModuleProbe.exe");
    InstallProgram("ProbeModule.dll", u"C:\\Tools\\ProbeModule.dll");
    // The tests treat this named event being signalled as the module's detach. It starts
    // unsignalled and is manual-reset, so once set it stays set for the test's wait.
    detached_ = CreateEventW(nullptr, TRUE, FALSE, u"ProbeModuleDetached");
    ASSERT_NE(detached_, nullptr);
  }
  void TearDown() override {
    CloseHandle(detached_);
    MachineTest::TearDown();
  }

  // Runs ModuleProbe.exe with the mode as its argument. The tests compare the returned value
  // against each mode's expected exit code.
  uint32_t RunProbe(const std::u16string &mode) { return RunToExit(u"\"C:\\Tools\\ModuleProbe.exe\" " + mode); }

  HANDLE detached_ = nullptr;
};

TEST_F(ModuleTest, ExitWithAModuleLoadedEndsItsThreadsBeforeItsDetach) {
  // The module's detach waits for its worker thread without stopping it:
  // only ExitProcess ending the thread first lets it return.
  EXPECT_EQ(RunProbe(u"exit-loaded"), kExitLoaded);
  EXPECT_EQ(WaitForSingleObject(detached_, machine::kWaitBoundMs), WAIT_OBJECT_0);
}

TEST_F(ModuleTest, ExitEndsAtOnceWhileAThreadIsStuckWritingStandardError) {
  // The writer, stopped inside its write, keeps the stream's lock for good:
  // the exit must not wait for it until its 10 s bound ends the process.
  uint32_t error = 0;
  std::optional<uint32_t> pid = machine().Run(u"\"C:\\Tools\\ModuleProbe.exe\" exit-writing", &error);
  ASSERT_TRUE(pid) << "error " << error;
  // The 5 s wait is shorter than the 10 s bound, so an exit that came only from the bound would
  // fail here.
  EXPECT_EQ(machine().WaitForExit(*pid, std::chrono::seconds(5)), std::optional<uint32_t>(kExitWriting));
}

TEST_F(ModuleTest, FreeLibraryDetachesTheModule) {
  EXPECT_EQ(RunProbe(u"free"), kFreed);
  EXPECT_EQ(WaitForSingleObject(detached_, machine::kWaitBoundMs), WAIT_OBJECT_0);
}

TEST_F(ModuleTest, TheMachineDecidesWhichSystemModulesExist) {
  // With the default configuration both probes return 1. After avrt is removed and IsWow64Process
  // is withheld, later runs return 0.
  EXPECT_EQ(RunProbe(u"find-export"), 1u);
  EXPECT_EQ(RunProbe(u"load-avrt"), 1u);
  machine::MachineConfig config;
  config.systemModules.erase("avrt");
  config.withheldExports.insert("kernel32!IsWow64Process");
  ASSERT_TRUE(machine().Configure(config));
  EXPECT_EQ(RunProbe(u"find-export"), 0u);
  EXPECT_EQ(RunProbe(u"load-avrt"), 0u);
}

TEST_F(ModuleTest, LoadsByWindowsNameAndCountsReferences) {
  // Forward slashes and a different case still resolve to the installed C:\Tools\ProbeModule.dll.
  HMODULE module = LoadLibraryW(u"c:/TOOLS/probemodule.dll");
  ASSERT_NE(module, nullptr) << GetLastError();
  // The second load returns the same handle and adds a reference, so two FreeLibrary calls are
  // needed before the detach.
  EXPECT_EQ(LoadLibraryW(u"ProbeModule"), module);
  EXPECT_EQ(GetModuleHandleW(u"PROBEMODULE.DLL"), module);
  EXPECT_EQ(GetModuleHandleW(u"C:\\Tools\\ProbeModule.dll"), module);
  EXPECT_NE(GetProcAddress(module, "DllMain"), nullptr);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(module, "Missing"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

  WCHAR name[MAX_PATH];
  // The count excludes the terminator: "C:\Tools\ProbeModule.dll" is 24 characters.
  EXPECT_EQ(GetModuleFileNameW(module, name, MAX_PATH), 24u);
  EXPECT_EQ(std::u16string(name), u"C:\\Tools\\ProbeModule.dll");
  // A 5-character buffer holds 4 characters plus the terminator ("C:\T"). The call returns the
  // buffer size and sets ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(GetModuleFileNameW(module, name, 5), 5u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::u16string(name), u"C:\\T");

  EXPECT_TRUE(FreeLibrary(module));
  // One reference is still held, so no detach has happened yet.
  EXPECT_EQ(WaitForSingleObject(detached_, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(WaitForSingleObject(detached_, machine::kWaitBoundMs), WAIT_OBJECT_0);
  EXPECT_EQ(GetModuleHandleW(u"ProbeModule.dll"), nullptr);
  EXPECT_FALSE(FreeLibrary(module));
}

TEST_F(ModuleTest, LoadFailuresNameTheirCause) {
  // While this named event exists, loading ProbeModule.dll is expected to fail with
  // ERROR_DLL_INIT_FAILED, as the first case checks.
  HANDLE refuse = CreateEventW(nullptr, TRUE, FALSE, u"ProbeModuleRefuseAttach");
  struct Case {
    const char16_t *name;
    DWORD error;
  } cases[] = {
      {u"C:\\Tools\\ProbeModule.dll", ERROR_DLL_INIT_FAILED},
      {u"C:\\Tools\\Missing.dll", ERROR_MOD_NOT_FOUND},
      {u"Missing.dll", ERROR_MOD_NOT_FOUND},
      {u"C:\\Tools\\ModuleProbe.exe", ERROR_BAD_EXE_FORMAT},
      {u"D:\\x.dll", ERROR_MOD_NOT_FOUND},
  };
  for (const Case &c : cases) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(c.name), nullptr);
    // The name's length is streamed only to tell failing cases apart.
    EXPECT_EQ(GetLastError(), c.error) << std::u16string(c.name).size();
  }
  CloseHandle(refuse);
  // A refused attach still saw its detach, and nothing stays loaded.
  EXPECT_EQ(GetModuleHandleW(u"ProbeModule.dll"), nullptr);
}

TEST_F(ModuleTest, SystemModulesAnswerFromTheBuiltInTable) {
  // kernel32 is present without a LoadLibrary call. Loads by upper-case name or full System32 path
  // return this same handle.
  HMODULE kernel32 = GetModuleHandleW(u"kernel32");
  ASSERT_NE(kernel32, nullptr);
  EXPECT_EQ(LoadLibraryW(u"KERNEL32.DLL"), kernel32);
  EXPECT_EQ(LoadLibraryW(u"C:\\Windows\\System32\\kernel32.dll"), kernel32);
  EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(kernel32, "IsWow64Process")),
            reinterpret_cast<void *>(&IsWow64Process));
  HMODULE advapi32 = LoadLibraryW(u"AdvAPI32.dll");
  ASSERT_NE(advapi32, nullptr);
  EXPECT_NE(advapi32, kernel32);
  EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(advapi32, "RegDeleteKeyExW")),
            reinterpret_cast<void *>(&RegDeleteKeyExW));
  // Not one of kernel32's listed exports.
  EXPECT_EQ(GetProcAddress(advapi32, "IsWow64Process"), nullptr);
  WCHAR name[MAX_PATH];
  ASSERT_NE(GetModuleFileNameW(advapi32, name, MAX_PATH), 0u);
  EXPECT_EQ(std::u16string(name), u"C:\\Windows\\System32\\advapi32.dll");
  EXPECT_TRUE(FreeLibrary(advapi32));
  // After FreeLibrary, GetModuleHandleW still returns the same advapi32 handle, so freeing a
  // system module does not remove it.
  EXPECT_EQ(GetModuleHandleW(u"advapi32.dll"), advapi32);
}

}  // namespace
