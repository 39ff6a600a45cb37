// The service programs in a machine, driven by their command lines and by
// the service control manager: Plugwatch.exe for install and uninstall,
// PlugwatchRecorder.exe (the same frame with a recording device work) for
// states, controls and the event log; PlugwatchLaunchProbe.exe for the
// launch code; failures through the machine's fault plan.
#include <windows.h>

#include <gtest/gtest.h>

#include <machine/MachineTest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "SystemServices/RegistryKey.h"
#include "SystemServices/RegistryLayout.h"
#include "Utilities/Storage/VariantEx.h"

namespace {

using machine::CallFault;

// The folder holds spaces, so the programs' command lines and the expected ImagePath quote it; any
// change to it must keep one of each for the spaces test to mean something.
constexpr char16_t kFolder[] = u"C:\\Program Files (x86)\\Zarn\\Tavra\\";
constexpr char16_t kServiceName[] = u"Tavra Plugwatch";
constexpr char16_t kInstalledName[] = u"TavraPlugwatch";

// Callers append arguments straight after the closing quote, so each argument string starts with
// its own space.
std::u16string Quoted(const std::u16string &program) { return u"\"" + std::u16string(kFolder) + program + u"\""; }

// The function and error name the call that fails and what it returns; after, as the "open for
// deletion" case below uses it with 1, lets that many matching calls through before the fault
// applies.
CallFault Fail(const char *function, DWORD error, uint32_t after = 0) {
  CallFault fault;
  fault.function = function;
  fault.error = error;
  fault.after = after;
  fault.times = 0;
  return fault;
}

// A value of a key under HKEY_LOCAL_MACHINE (32-bit view), or nullopt.
std::optional<std::vector<BYTE>> Value(const std::u16string &key, const char16_t *name) {
  // KEY_WOW64_32KEY reads the 32-bit view, the same one the 32-bit programs write to.
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &opened) != ERROR_SUCCESS)
    return std::nullopt;
  // A value longer than 8192 bytes makes RegQueryValueExW answer ERROR_MORE_DATA, which ends here
  // as nullopt, like a missing value.
  std::vector<BYTE> data(8192);
  DWORD size = static_cast<DWORD>(data.size());
  LSTATUS status = RegQueryValueExW(opened, name, nullptr, nullptr, data.data(), &size);
  RegCloseKey(opened);
  if (status != ERROR_SUCCESS) return std::nullopt;
  // RegQueryValueExW set size to the bytes it wrote, so the buffer is cut to exactly the stored
  // data.
  data.resize(size);
  return data;
}

std::u16string Text(const std::u16string &key, const char16_t *name) {
  auto data = Value(key, name);
  if (!data) return u"<none>";
  // Two zero bytes are appended so the UTF-16 text ends even when the stored value carries no
  // terminator.
  data->resize(data->size() + 2);
  return reinterpret_cast<const char16_t *>(data->data());
}

// Anything but a 4-byte value, or no value at all, gives 0xFFFFFFFF, which none of the
// expectations below uses.
DWORD Number(const std::u16string &key, const char16_t *name) {
  auto data = Value(key, name);
  return data && data->size() == 4 ? *reinterpret_cast<const DWORD *>(data->data()) : 0xFFFFFFFF;
}

// The service's entry in the database, as the registry keeps it.
std::u16string EntryKey(const std::u16string &name) { return u"SYSTEM\\CurrentControlSet\\Services\\" + name; }

class ServiceProgramTest : public machine::MachineTest {
 protected:
  // The three programs are put into the machine before every test, so each test may install and
  // start any of them.
  void SetUp() override {
    MachineTest::SetUp();
    if (HasFatalFailure()) return;
    InstallProgram("Plugwatch", std::u16string(kFolder) + u"Plugwatch.exe");
    InstallProgram("PlugwatchRecorder", std::u16string(kFolder) + u"PlugwatchRecorder.exe");
    InstallProgram("PlugwatchLaunchProbe", std::u16string(kFolder) + u"PlugwatchLaunchProbe.exe");
  }

  uint32_t Plugwatch(const std::u16string &arguments) { return RunToExit(Quoted(u"Plugwatch.exe") + arguments); }
  uint32_t Recorder(const std::u16string &arguments) {
    return RunToExit(Quoted(u"PlugwatchRecorder.exe") + arguments);
  }

  // Compares names exactly, so the installer's name (kInstalledName) and kServiceName never count
  // for each other.
  bool Installed(const std::u16string &name = kServiceName) {
    auto services = machine().Services();
    return std::any_of(services.begin(), services.end(), [&](const machine::ServiceInfo &s) { return s.name == name; });
  }

  bool WaitForState(const std::u16string &name, uint32_t state) {
    return machine::WaitUntil([&] {
      auto status = machine().QueryService(name);
      return status && status->state == state;
    });
  }

  // The recording device work's calls so far.
  std::u16string Calls() {
    // The recorder keeps its calls in this 32-bit value; before its first call there is none,
    // which reads as "" here.
    std::u16string calls = Text(u"Software\\PlugwatchRecorder", u"Calls");
    return calls == u"<none>" ? u"" : calls;
  }

  std::vector<machine::EventRecord> Events(const std::u16string &text) {
    std::vector<machine::EventRecord> found;
    for (const machine::EventRecord &record : machine().EventLog())
      if (record.text == text) found.push_back(record);
    return found;
  }

  bool HasBox(const std::u16string &caption, const std::u16string &text) {
    auto boxes = machine().MessageBoxes();
    return std::any_of(boxes.begin(), boxes.end(),
                       [&](const machine::MessageBoxRecord &box) { return box.caption == caption && box.text == text; });
  }
};

// The rows run in order on one machine, so each row's installed state follows from the one before:
// the first /uninstall finds nothing and still exits 0, and the last row undoes the install of "
// /install  " while its unknown switch gives a non-zero exit code.
TEST_F(ServiceProgramTest, InstallAndUninstallSwitchesAsATableOfCommandLines) {
  struct Case {
    const char16_t *arguments;
    uint32_t exitCode;
    bool installedAfter;
  } cases[] = {
      {u" /uninstall", 0, false},          {u" /install", 0, true},   {u" /install", 0, true},
      {u" -uninstall", 0, false},          {u" -install", 0, true},   {u" /uninstall", 0, false},
      {u" /INSTALL", ERROR_BAD_ARGUMENTS, false}, {u" /bogus", ERROR_BAD_ARGUMENTS, false},
      {u" /install /uninstall", 0, false}, {u" /install  ", 0, true}, {u" /uninstall /bogus", 160, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.arguments, c.arguments + std::char_traits<char16_t>::length(c.arguments)));
    EXPECT_EQ(Plugwatch(c.arguments), c.exitCode);
    EXPECT_EQ(Installed(), c.installedAfter);
  }

  // Installed once more so the entry's values can be read; install and uninstall are expected to
  // write nothing to the event log.
  ASSERT_EQ(Plugwatch(u" /install"), 0u);
  EXPECT_EQ(Text(EntryKey(kServiceName), u"DisplayName"), u"Tavra Audio Device Monitor");
  EXPECT_EQ(Text(EntryKey(kServiceName), u"Description"), u"Manages device settings and hot plugging for Zarn Tavra devices.");
  EXPECT_EQ(Text(EntryKey(kServiceName), u"ImagePath"), Quoted(u"Plugwatch.exe"));
  EXPECT_EQ(Text(EntryKey(kServiceName), u"ObjectName"), u"LocalSystem");
  EXPECT_EQ(Number(EntryKey(kServiceName), u"Type"), static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
  EXPECT_EQ(Number(EntryKey(kServiceName), u"Start"), static_cast<DWORD>(SERVICE_AUTO_START));
  EXPECT_EQ(Number(EntryKey(kServiceName), u"ErrorControl"), static_cast<DWORD>(SERVICE_ERROR_NORMAL));
  EXPECT_TRUE(machine().EventLog().empty());
}

TEST_F(ServiceProgramTest, RefusalsOfTheServiceControlManagerEndInABoxAndAnExitCode) {
  struct Case {
    const char *what;
    bool installedBefore;
    CallFault fault;
    const char16_t *arguments;
    uint32_t exitCode;
    const char16_t *box;
  } cases[] = {
      {"manager refused", false, Fail("OpenSCManagerW", ERROR_ACCESS_DENIED), u" /install",
       ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, u"Couldn't open service manager"},
      {"creation refused", false, Fail("CreateServiceW", ERROR_ACCESS_DENIED), u" /install", ERROR_INVALID_HANDLE,
       u"Couldn't create service"},
      // The first open (is it installed?) goes through; the one for the deletion fails.
      {"open for deletion refused", true, Fail("OpenServiceW", ERROR_ACCESS_DENIED, 1), u" /uninstall",
       ERROR_INVALID_HANDLE, u"Couldn't open service"},
  };
  // Each case first clears the fault plan and brings the install state to installedBefore with a
  // fault-free run, then plans only its own fault.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(machine().PlanFaults({}));
    ASSERT_EQ(Plugwatch(c.installedBefore ? u" /install" : u" /uninstall"), 0u);
    ASSERT_TRUE(machine().PlanFaults({c.fault}));
    EXPECT_EQ(Plugwatch(c.arguments), c.exitCode);
    EXPECT_TRUE(HasBox(kServiceName, c.box));
    // A refused step leaves the install state as it was before the command.
    EXPECT_EQ(Installed(), c.installedBefore);
  }
}

TEST_F(ServiceProgramTest, OutsideTheServiceControlManagerItShowsTheDispatchersError) {
  // Run by hand, outside the manager, the dispatcher fails and the program shows its error code in
  // a box but still exits 0.
  EXPECT_EQ(Plugwatch(u""), 0u);
  EXPECT_TRUE(HasBox(kServiceName, u"Error: 0x00000427"));
}

TEST_F(ServiceProgramTest, InstalledFromAFolderWithSpacesItStartsAndStopsAtTheManagersWord) {
  ASSERT_EQ(Plugwatch(u" /install"), 0u);
  ASSERT_EQ(machine().StartService(kServiceName), 0u);
  ASSERT_TRUE(WaitForState(kServiceName, SERVICE_RUNNING));
  EXPECT_EQ(machine().ControlService(kServiceName, SERVICE_CONTROL_STOP).error, 0u);
  ASSERT_TRUE(WaitForState(kServiceName, SERVICE_STOPPED));
  // Exactly one "Service stopped" event; waiting is needed because the state may reach STOPPED
  // before the event is written.
  ASSERT_TRUE(machine::WaitUntil([&] { return Events(u"Service stopped").size() == 1; }));
}

// Installed as the frame does it and as the package's installation step
// does it: the controls reach the same work under either name.
class ServiceControlTest : public ServiceProgramTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The parameter picks the installer: false installs through the frame under kServiceName, true
  // creates the entry directly under kInstalledName with the same program.
  std::u16string InstallRecorder() {
    if (!GetParam()) {
      EXPECT_EQ(Recorder(u" /install"), 0u);
      return kServiceName;
    }
    EXPECT_EQ(machine().CreateService(kInstalledName, Quoted(u"PlugwatchRecorder.exe"), SERVICE_AUTO_START), 0u);
    return kInstalledName;
  }
};

TEST_P(ServiceControlTest, StatesControlsAndTheEventLog) {
  const std::u16string name = InstallRecorder();
  ASSERT_EQ(machine().StartService(name), 0u);
  ASSERT_TRUE(WaitForState(name, SERVICE_RUNNING));
  // The accepted-controls mask is checked as one number, so accepting another control changes this
  // expectation.
  EXPECT_EQ(machine().QueryService(name)->controlsAccepted, 0x81u);
  // OnStart's device work ran while the service reported START_PENDING.
  EXPECT_EQ(Calls(), u"StartUp@2;");
  ASSERT_TRUE(machine::WaitUntil([&] { return Events(u"Service started").size() == 1; }));
  const machine::EventRecord started = Events(u"Service started")[0];
  EXPECT_EQ(started.type, static_cast<uint32_t>(EVENTLOG_INFORMATION_TYPE));
  EXPECT_EQ(started.category, 0u);
  EXPECT_EQ(started.eventId, 0u);
  // The event source is kServiceName under either installed name.
  EXPECT_EQ(started.source, kServiceName);

  struct Case {
    uint32_t control;
    uint32_t eventType;
    std::vector<uint8_t> data;
    const char16_t *call;  // what reaches the device work, or nullptr
  } cases[] = {
      {129, 0, {}, nullptr},
      {255, 0, {}, nullptr},
      {SERVICE_CONTROL_INTERROGATE, 0, {}, nullptr},
      {128, 0, {}, u"MarkAllInstancesDetached@4;"},
      {SERVICE_CONTROL_DEVICEEVENT, 0x8000, {8, 0, 0, 0, 5, 0, 0, 0}, u"DeviceEvent:32768:0800000005000000@4;"},
      {SERVICE_CONTROL_SESSIONCHANGE, 5, {}, u"SessionChange:5@4;"},
  };
  std::u16string expected = Calls();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.control);
    machine::ServiceControlResult result = machine().ControlService(name, c.control, c.eventType, c.data);
    EXPECT_EQ(result.error, 0u);
    EXPECT_EQ(result.status.state, static_cast<uint32_t>(SERVICE_RUNNING));
    if (c.call) expected += c.call;
    EXPECT_EQ(Calls(), expected);
  }
  // Two of the table's controls that reach no device work leave an error-type "Bad service
  // request" event.
  const auto bad = Events(u"Bad service request");
  ASSERT_EQ(bad.size(), 2u);
  EXPECT_EQ(bad[0].type, static_cast<uint32_t>(EVENTLOG_ERROR_TYPE));

  // The stop's device work comes before STOP_PENDING (the service may have
  // stopped already when the manager answers).
  machine::ServiceControlResult stop = machine().ControlService(name, SERVICE_CONTROL_STOP);
  // The manager may answer after the service has already stopped, so either state is accepted; the
  // recorded stop calls still carry the running state 4, the same as the calls in the table.
  EXPECT_EQ(stop.error, 0u);
  EXPECT_TRUE(stop.status.state == SERVICE_STOP_PENDING || stop.status.state == SERVICE_STOPPED) << stop.status.state;
  EXPECT_EQ(Calls(), expected + u"UnregisterNotifications@4;MarkAllInstancesDetached@4;");
  ASSERT_TRUE(WaitForState(name, SERVICE_STOPPED));
  ASSERT_TRUE(machine::WaitUntil([&] { return Events(u"Service stopped").size() == 1; }));
  EXPECT_EQ(Events(u"Service stopped")[0].type, static_cast<uint32_t>(EVENTLOG_INFORMATION_TYPE));
}

INSTANTIATE_TEST_SUITE_P(BothNames, ServiceControlTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           // Names the two instances after the parameter, so a failure shows which
                           // installation was used.
                           return info.param ? "AsTheInstallerNamesIt" : "AsItInstallsItself";
                         });

// The hold stops the main thread inside GetMessageW, before its message loop runs, and the stop
// must still bring the service to STOPPED.
TEST_F(ServiceProgramTest, AStopWhileTheMainThreadIsHeldBeforeItsMessageLoopStillStopsTheService) {
  ASSERT_EQ(Recorder(u" /install"), 0u);
  CallFault hold;
  hold.function = "GetMessageW";
  hold.hold = true;
  ASSERT_TRUE(machine().PlanFaults({hold}));
  // The named events are the ones the machine signals when the call is held and waits on before it
  // lets the call go.
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, machine::FaultHeldEventName("GetMessageW").c_str());
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, machine::FaultReleaseEventName("GetMessageW").c_str());
  ASSERT_TRUE(held && release);
  ASSERT_EQ(machine().StartService(kServiceName), 0u);
  ASSERT_EQ(WaitForSingleObject(held, machine::kWaitBoundMs), WAIT_OBJECT_0);
  // The service already reports RUNNING while its main thread is held.
  EXPECT_EQ(machine().QueryService(kServiceName)->state, static_cast<uint32_t>(SERVICE_RUNNING));
  EXPECT_EQ(machine().ControlService(kServiceName, SERVICE_CONTROL_STOP).error, 0u);
  SetEvent(release);
  EXPECT_TRUE(WaitForState(kServiceName, SERVICE_STOPPED));
  CloseHandle(held);
  CloseHandle(release);
}

TEST_F(ServiceProgramTest, WithoutAControlHandlerTheServiceLogsAnErrorAndNeverRuns) {
  ASSERT_EQ(Recorder(u" /install"), 0u);
  // With the control handler's registration failing, the service logs an error event and reports
  // no state of its own.
  ASSERT_TRUE(machine().PlanFaults({Fail("RegisterServiceCtrlHandlerExW", ERROR_SERVICE_NOT_IN_EXE)}));
  ASSERT_EQ(machine().StartService(kServiceName), 0u);
  ASSERT_TRUE(machine::WaitUntil([&] { return Events(u"Handler not installed").size() == 1; }));
  EXPECT_EQ(Events(u"Handler not installed")[0].type, static_cast<uint32_t>(EVENTLOG_ERROR_TYPE));
  // The manager's own START_PENDING from the start, never the service's RUNNING.
  EXPECT_EQ(machine().QueryService(kServiceName)->state, static_cast<uint32_t>(SERVICE_START_PENDING));
  // No recorded calls means StartUp never ran.
  EXPECT_EQ(Calls(), u"");
  EXPECT_TRUE(Events(u"Service started").empty());
}

TEST_F(ServiceProgramTest, ARunningServiceUninstalledIsStoppedAndItsEntryGoes) {
  ASSERT_EQ(Recorder(u" /install"), 0u);
  ASSERT_EQ(machine().StartService(kServiceName), 0u);
  ASSERT_TRUE(WaitForState(kServiceName, SERVICE_RUNNING));
  // The uninstall succeeds while the service runs; the service stops, its entry disappears and one
  // "Service stopped" event follows.
  EXPECT_EQ(Recorder(u" /uninstall"), 0u);
  EXPECT_TRUE(machine::WaitUntil([&] { return !Installed(); }));
  EXPECT_TRUE(machine::WaitUntil([&] { return Events(u"Service stopped").size() == 1; }));
}

TEST_F(ServiceProgramTest, EveryStartRestoresTheSettingsBackupFirst) {
  using namespace VN::RegistryLayout;
  // A device type and instance in the layout's key-name form, used only to build the backup and
  // live paths.
  const VN::StringW type(u"010203043F8C0000D7C30000DECAFBAD");
  const VN::StringW instance(u"00000000000000000000000000000001");
  const VN::StringW backup = VN::StringW(kDriversPath) + VN::StringW(u"\\") + VN::StringW(kSettingsBackupKey);
  const VN::StringW tail = VN::StringW(u"\\") + type + VN::StringW(u"\\") + VN::StringW(kInstancesKey) +
                           VN::StringW(u"\\") + instance;
  VN::Variant path;
  path.SetString("\\\\?\\usb#one");
  // Only the backup holds the value before the start; the live driver key is never written here.
  ASSERT_GE(VN::LRegistryKey::New(kDriversRoot, backup + tail, false)->SetValue(VN::StringW(kLastPathValue), path), 0);
  ASSERT_EQ(Recorder(u" /install"), 0u);
  ASSERT_EQ(machine().StartService(kServiceName), 0u);
  ASSERT_TRUE(WaitForState(kServiceName, SERVICE_RUNNING));
  VN::VariantEx restored;
  ASSERT_EQ(VN::LRegistryKey::New(kDriversRoot, VN::StringW(kDriverKeyPath) + tail, false)
                ->QueryValue(VN::StringW(kLastPathValue), restored),
            0);
  // The restored value keeps its type and text, and the backup key is gone after the start.
  ASSERT_EQ(restored.GetType(), 9);
  EXPECT_EQ(std::string(restored.GetString()), "\\\\?\\usb#one");
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, backup.GetChars(), 0, KEY_READ | KEY_WOW64_32KEY, &gone),
            ERROR_FILE_NOT_FOUND);
}

// The 32-bit service on the machine's 64-bit Windows runs under WOW64;
// without the export (an older Windows) or with a failing call it does not.
TEST_F(ServiceProgramTest, IsRunningUnderWow64AsATable) {
  // The exact text one failing IsWow64Process call leaves in the event log.
  const std::u16string failed = u"IsWow64Process() failed, Error: 0x00000005 - Access is denied.\r\n";
  struct Case {
    const char *name;
    bool withheld;
    std::vector<CallFault> faults;
    uint32_t exitCode;
    size_t failureEvents;
  } cases[] = {
      {"present", false, {}, 1, 0},
      {"withheld export", true, {}, 0, 0},
      {"failing call", false, {Fail("IsWow64Process", ERROR_ACCESS_DENIED)}, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    machine::MachineConfig config;
    // Every case configures the machine, so an export withheld by one case is restored for the
    // next.
    if (c.withheld) config.withheldExports.insert("kernel32!IsWow64Process");
    ASSERT_TRUE(machine().Configure(config));
    ASSERT_TRUE(machine().PlanFaults(c.faults));
    // The probe exits with 1 under WOW64 and 0 otherwise; a withheld export gives 0 without an
    // event, a failing call gives 0 and logs the failure once.
    EXPECT_EQ(RunToExit(Quoted(u"PlugwatchLaunchProbe.exe") + u" wow64"), c.exitCode);
    EXPECT_EQ(Events(failed).size(), c.failureEvents);
  }
}

}  // namespace
