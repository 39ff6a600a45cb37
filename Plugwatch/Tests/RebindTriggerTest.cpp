// The service's rebinding triggers in one machine: the real Plugwatch.exe
// under the service control manager, the real rebinding tool, the kernel
// driver and simulated Tavras plugged bound to the audio class driver's
// stand-in or as a composite device, the command-line probe in the
// broker's place. What each step leaves is read back from the launch log
// (the tool's and the broker's command lines), the event log and the
// device interfaces.
#include <windows.h>

#include <gtest/gtest.h>

#include <dbt.h>
#include <ksmedia.h>

#include <machine/DeviceTreeMessages.h>
#include <machine/WaitUntil.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ControlFilterFixture.h"
#include "ServiceMachine.h"
#include "SystemServices/RegistryKey.h"
#include "SystemServices/RegistryLayout.h"

namespace {

using namespace VN::RegistryLayout;

// Where the installation's registration puts the tool and the INF.
constexpr char16_t kTool[] = u"C:\\Program Files (x86)\\Zarn\\Tavra\\x64\\Rebinder.exe";
constexpr char16_t kInf[] = u"C:\\Program Files (x86)\\Zarn\\Tavra\\Tavra.inf";
constexpr const char16_t *kServiceName = ControlFilterFixture::kServiceName;
constexpr char16_t kAudioFunction[] = u"USB\\VID_8C3F&PID_C3D7&MI_01";
constexpr char16_t kControlFunction[] = u"USB\\VID_8C3F&PID_C3D7&MI_00";
constexpr DWORD kSessionChange = 14;

// Both views: the 32-bit one the service reads, or the other.
VN::RCPtr<VN::LRegistryKey> Key(const std::u16string &path, bool otherView = false) {
  return VN::LRegistryKey::New(kDriversRoot, VN::StringW(path.c_str()), otherView);
}

void SetText(const std::u16string &key, const std::u16string &name, const std::u16string &text,
             bool otherView = false) {
  VN::VariantEx value;
  value.SetFromWide(text.c_str());
  ASSERT_EQ(Key(key, otherView)->SetValue(VN::StringW(name.c_str()), value), 0);
}

std::u16string ReplaceLine() {
  return u"\"" + std::u16string(kTool) + u"\" /vid:35903 /pid:50135 /infpath:\"" + kInf + u"\"";
}

std::u16string UpdateLine(const std::u16string &id) {
  return u"\"" + std::u16string(kTool) + u"\" /hardwareid:\"" + id + u"\"  /infpath:\"" + kInf + u"\" /drivernotbound";
}

class RebindTriggerTest : public ControlFilterFixture {
 protected:
  void SetUp() override {
    ControlFilterFixture::SetUp();
    if (HasFatalFailure()) return;
    InstallService();
    InstallProgram("Rebinder", kTool);
    InstallPackageInf(kInf);
    // The installation lists the Tavra's functions; each test lists the
    // ones it rebinds.
    for (const char16_t *list : {kRebinderCandidatesKey, kDriverNotBoundCandidatesKey})
      ASSERT_EQ(Key(kDriverKeyPath)->DeleteSubKey(VN::StringW(list)), 0);
  }

  static void ListReplace(const std::u16string &id) { ListCandidate(kRebinderCandidatesKey, id, kInf); }
  static void ListNotBound(const std::u16string &id) { ListCandidate(kDriverNotBoundCandidatesKey, id, kInf); }

  void StartService() { StartServiceAndWait(machine(), kServiceName); }

  void StopService() {
    ASSERT_EQ(machine().ControlService(kServiceName, SERVICE_CONTROL_STOP).error, 0u);
    ASSERT_TRUE(machine::WaitUntil([&] {
      auto status = machine().QueryService(kServiceName);
      return status && status->state == SERVICE_STOPPED;
    }));
  }
  void TrustTool() { ASSERT_EQ(machine().AddTrust(kTool), ""); }
  // The rebound device's control filter arrived and the service started
  // its broker; then the service stops and the kernel ends clean.
  void ExpectAttachedThenUnplug() {
    ASSERT_TRUE(machine::WaitUntil([&] { return ControlFilters().size() == 1; }));
    ASSERT_TRUE(LaunchesAre("Brokerd.exe", 1));
    StopService();
    ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());
    EXPECT_TRUE(KernelIdleAndClean());
  }
  // A user at the console: the tool can start there.
  void LogOn() { ASSERT_TRUE(machine().LogonSession(1)); }
  // The same as `emhost session logon 1`: then the service, the one running
  // service, hears the logon.
  void LogOnAndTellTheServices() {
    LogOn();
    EXPECT_EQ(machine().SendSessionChange(machine::kSessionLogon, 1), 1u);
  }

  void Plug(machine::TavraBinding binding) {
    machine::TavraVariant variant;
    variant.binding = binding;
    ASSERT_TRUE(machine().PlugTavra(1, variant).Succeeded());
  }

  // The command lines started so far whose text holds `program`, from the
  // launch log ("start <pid> (parent <pid>): <command line>").
  std::vector<std::u16string> Launches(const std::string &program) {
    std::vector<std::u16string> out;
    std::ifstream log(machine().root() + "/Logs/launches.log");
    for (std::string line; std::getline(log, line);) {
      const size_t colon = line.find("): ");
      if (line.rfind("start ", 0) == 0 && colon != std::string::npos && line.find(program) != std::string::npos)
        out.emplace_back(line.begin() + static_cast<ptrdiff_t>(colon + 3), line.end());
    }
    return out;
  }
  bool LaunchesAre(const std::string &program, size_t count) {
    return machine::WaitUntil([&] { return Launches(program).size() == count; });
  }

  std::vector<std::u16string> EventTexts(const std::u16string &source) {
    std::vector<std::u16string> out;
    for (const machine::EventRecord &record : machine().EventLog())
      if (record.source == source) out.push_back(record.text);
    return out;
  }
  size_t Count(const std::u16string &source, const std::u16string &text) {
    const std::vector<std::u16string> texts = EventTexts(source);
    return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
  }
  bool EventCountIs(const std::u16string &text, size_t count) {
    return machine::WaitUntil([&] { return Count(u"Tavra Plugwatch", text) == count; });
  }

  static std::u16string ReplacingEvent() {
    return u"Replacing class driver for Vid: 0x00008C3F Pid: 0x0000C3D7 using INF " + std::u16string(kInf) + u"\n";
  }
};

// A Tavra plugged bound to the class driver while the service runs: the
// service starts the tool, which binds the device to the package's driver;
// the control filter arrives and the service attaches it and starts its
// broker.
TEST_F(RebindTriggerTest, ClassDriverTavraIsReboundThenAttached) {
  TrustTool();
  LogOn();
  // Listed first, and each would match the audio path: the unnamed value
  // and a value that is not text are skipped.
  const std::u16string list = std::u16string(kDriverKeyPath) + u"\\" + kRebinderCandidatesKey;
  SetText(list, u"", u"C:\\Drivers\\unnamed.inf");
  ASSERT_GE(Key(list)->SetValue(VN::StringW(u"USB\\VID_8C3F&PID_C3D7"), VN::Variant(true)), 0);
  ListReplace(kAudioFunction);
  StartService();
  Plug(machine::TavraBinding::ClassDriver);
  ASSERT_TRUE(EventCountIs(ReplacingEvent(), 1));
  ASSERT_TRUE(LaunchesAre("Rebinder.exe", 1));
  EXPECT_EQ(Launches("Rebinder.exe")[0], ReplaceLine());
  // In the console session, as the system, on the user's desktop (the
  // launch's second log line).
  EXPECT_TRUE(machine::WaitUntil([&] {
    const std::string log = ReadHostFile(machine().root() + "/Logs/launches.log");
    return log.find("by CreateProcessAsUserW: session 1, account SYSTEM, desktop \"winsta0\\default\"") !=
           std::string::npos;
  }));
  ASSERT_TRUE(machine::WaitUntil([&] { return Count(u"Rebinder", u"DiInstallDevice succeeded") == 1; }));
  ExpectAttachedThenUnplug();
}

// Plugged before the service starts: the start-up scan of the audio
// interfaces starts the tool.
TEST_F(RebindTriggerTest, ClassDriverTavraPresentAtTheStartIsRebound) {
  TrustTool();
  LogOn();
  ListReplace(kAudioFunction);
  Plug(machine::TavraBinding::ClassDriver);
  StartService();
  ASSERT_TRUE(LaunchesAre("Rebinder.exe", 1));
  EXPECT_EQ(Launches("Rebinder.exe")[0], ReplaceLine());
  ExpectAttachedThenUnplug();
}

// The composite device with both interfaces listed: one start per listed
// id, each as the list spells it lower-cased.
TEST_F(RebindTriggerTest, CompositeTavraStartsTheToolPerListedInterface) {
  TrustTool();
  LogOn();
  ListNotBound(kControlFunction);
  ListNotBound(kAudioFunction);
  StartService();
  Plug(machine::TavraBinding::Composite);
  ASSERT_TRUE(LaunchesAre("Rebinder.exe", 2));
  std::vector<std::u16string> lines = Launches("Rebinder.exe");
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (std::vector<std::u16string>{UpdateLine(u"usb\\vid_8c3f&pid_c3d7&mi_00"),
                                         UpdateLine(u"usb\\vid_8c3f&pid_c3d7&mi_01")}));
  ExpectAttachedThenUnplug();
}

// What starts nothing: no candidate lists (nothing registered for the audio
// class), an interface of a listed device that no present device has, the
// tool's registry value or file missing.
TEST_F(RebindTriggerTest, NothingStartsWithoutAListedClassDriverDeviceOrTheTool) {
  TrustTool();
  LogOn();
  StartService();
  Plug(machine::TavraBinding::ClassDriver);
  SendInterfaceEvent(machine(), kServiceName, DBT_DEVICEARRIVAL, KSCATEGORY_AUDIO,
                     machine().DeviceInterfaces(&KSCATEGORY_AUDIO).at(0));
  StopService();
  EXPECT_EQ(Count(u"Tavra Plugwatch", ReplacingEvent()), 0u);

  ListReplace(kAudioFunction);
  StartService();
  ASSERT_TRUE(LaunchesAre("Rebinder.exe", 1));
  ASSERT_TRUE(machine::WaitUntil([&] { return ControlFilters().size() == 1; }));
  // Gone from the class driver: its old path names no present device.
  SendInterfaceEvent(machine(), kServiceName, DBT_DEVICEARRIVAL, KSCATEGORY_AUDIO,
                     u"\\\\?\\usb#vid_8c3f&pid_c3d7&mi_01#5&1&1#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\global");
  StopService();
  EXPECT_EQ(Count(u"Tavra Plugwatch", ReplacingEvent()), 1u);
  ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());

  ASSERT_TRUE(Key(kDriverKeyPath, true)->DeleteValue(VN::StringW(kRebinderAppValue)) == 0);
  Plug(machine::TavraBinding::ClassDriver);
  StartService();
  ASSERT_TRUE(EventCountIs(u"Error: couldn't find rebinder app registry key", 1));
  StopService();
  SetText(kDriverKeyPath, kRebinderAppValue, u"Missing.exe", true);
  StartService();
  ASSERT_TRUE(EventCountIs(u"Rebinder does not exist (" + std::u16string(kServiceFolder) + u"\\Missing.exe)", 1));
  StopService();
  EXPECT_EQ(Launches("Rebinder.exe").size(), 1u);
  EXPECT_EQ(Count(u"Tavra Plugwatch", ReplacingEvent()), 3u);
  ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());
  EXPECT_TRUE(KernelIdleAndClean());
}

// No user at the console when the Tavra arrives: the launch says so and
// nothing starts. Session changes as a table: a logon (5) scans the audio
// interfaces (each scan shows as one more "Replacing" event), the other
// known changes do nothing, an unknown one is an error; once a user logs on
// at the console (as `emhost session logon 1` does: the logon, then its
// session change to every running service), the logon's scan starts the
// tool and the device is rebound.
TEST_F(RebindTriggerTest, SessionChangesAsATable) {
  TrustTool();
  ListReplace(kAudioFunction);
  StartService();
  Plug(machine::TavraBinding::ClassDriver);
  const std::u16string noSession = u"LaunchAppInActiveConsoleSessionElevated(): no active session (0xFFFFFFFF)";
  ASSERT_TRUE(EventCountIs(noSession, 1));
  struct Case {
    DWORD eventType;
    size_t scans;
    size_t errors;
  } cases[] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0},  {5, 1, 0}, {6, 0, 0},
               {7, 0, 0}, {8, 0, 0}, {9, 0, 0}, {10, 0, 1}, {0, 0, 1}};
  size_t scans = 1, errors = 0;
  const std::u16string unrecognized = u"OnSessionChange: ERROR unrecognized session change event";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.eventType);
    std::vector<uint8_t> notification(8, 0);
    notification[0] = 8;
    notification[4] = 1;  // WTSSESSION_NOTIFICATION: cbSize 8, session 1
    ASSERT_EQ(machine().ControlService(kServiceName, kSessionChange, c.eventType, notification).error, 0u);
    scans += c.scans;
    errors += c.errors;
    // The control returns once the handler did its work.
    EXPECT_EQ(Count(u"Tavra Plugwatch", ReplacingEvent()), scans);
    EXPECT_EQ(Count(u"Tavra Plugwatch", noSession), scans);
    EXPECT_EQ(Count(u"Tavra Plugwatch", unrecognized), errors);
  }
  EXPECT_TRUE(Launches("Rebinder.exe").empty());

  LogOnAndTellTheServices();
  ASSERT_TRUE(LaunchesAre("Rebinder.exe", 1));
  EXPECT_EQ(Launches("Rebinder.exe")[0], ReplaceLine());
  ExpectAttachedThenUnplug();
}

// From the moment the stop begins, a session change starts nothing. The
// stop's detach is held (the service still reports RUNNING, so the system
// queues a logon's session change behind the stop), and so is the main
// thread before its message loop (the stop stays pending, and the queued
// change is delivered after the stop's handler). The service's process
// ends only after its dispatcher has handled what it was handed.
TEST_F(RebindTriggerTest, ASessionChangeQueuedBehindTheStopStartsNothing) {
  TrustTool();
  ListReplace(kAudioFunction);
  machine::CallFault mainThread;
  mainThread.function = "GetMessageW";
  mainThread.hold = true;
  machine::CallFault detach;
  detach.function = "RegSetValueExW";
  detach.hold = true;
  detach.argumentContains = kLastDetachTimeValue;
  ASSERT_TRUE(machine().PlanFaults({mainThread, detach}));
  struct Hold {
    HANDLE held, release;
  };
  auto hold = [](const char *function) {
    return Hold{CreateEventW(nullptr, TRUE, FALSE, machine::FaultHeldEventName(function).c_str()),
                CreateEventW(nullptr, TRUE, FALSE, machine::FaultReleaseEventName(function).c_str())};
  };
  const Hold loop = hold("GetMessageW"), write = hold("RegSetValueExW");
  ASSERT_TRUE(loop.held && loop.release && write.held && write.release);
  StartService();
  ASSERT_EQ(WaitForSingleObject(loop.held, machine::kWaitBoundMs), WAIT_OBJECT_0);
  const uint32_t service = machine().QueryService(kServiceName)->processId;
  // No user at the console yet: the arrival's launch gives up.
  Plug(machine::TavraBinding::ClassDriver);
  ASSERT_TRUE(EventCountIs(u"LaunchAppInActiveConsoleSessionElevated(): no active session (0xFFFFFFFF)", 1));
  LogOn();

  // Through the Windows call, which waits on this thread's own channel (the
  // machine's tool connection is busy until the stop is answered).
  std::thread stopper([] {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE handle = manager ? OpenServiceW(manager, kServiceName, SERVICE_STOP) : nullptr;
    SERVICE_STATUS status{};
    EXPECT_TRUE(handle && ControlService(handle, SERVICE_CONTROL_STOP, &status));
    if (handle) CloseServiceHandle(handle);
    if (manager) CloseServiceHandle(manager);
  });
  ASSERT_EQ(WaitForSingleObject(write.held, machine::kWaitBoundMs), WAIT_OBJECT_0);
  EXPECT_EQ(machine().SendSessionChange(machine::kSessionLogon, 1), 1u);
  SetEvent(write.release);
  // The stop's answer comes back with the dispatcher's next wait, which is
  // handed the queued session change.
  stopper.join();
  EXPECT_EQ(machine().QueryService(kServiceName)->state, static_cast<DWORD>(SERVICE_STOP_PENDING));
  SetEvent(loop.release);
  ASSERT_TRUE(machine().WaitForExit(service, machine::kWaitBound));
  EXPECT_EQ(machine().QueryService(kServiceName)->state, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(Count(u"Tavra Plugwatch", ReplacingEvent()), 1u);
  EXPECT_TRUE(Launches("Rebinder.exe").empty());
  for (const Hold &h : {loop, write}) {
    CloseHandle(h.held);
    CloseHandle(h.release);
  }
  ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());
  EXPECT_TRUE(KernelIdleAndClean());
}

}  // namespace
