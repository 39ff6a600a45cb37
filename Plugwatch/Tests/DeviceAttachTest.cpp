// The device monitor service's attach and detach in one machine: the real
// Plugwatch.exe under the service control manager, the kernel host with the
// driver and simulated Tavras on its USB ports, and a broker program (the
// command-line probe in the broker's place, or the real broker). What each
// step leaves is read back from the registry, the launch log, the service's
// debugger output and the event log.
#include <windows.h>

#include <gtest/gtest.h>

#include <dbt.h>
#include <ksmedia.h>

#include <machine/DrivePath.h>
#include <machine/WaitUntil.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "AttachedClient.h"
#include "ControlFilterFixture.h"
#include "Protocol/ParamIds.h"
#include "ServiceMachine.h"
#include "SystemServices/RegistryKey.h"
#include "SystemServices/RegistryLayout.h"
#include "Utilities/Storage/VariantEx.h"

namespace {

using namespace VN::RegistryLayout;

constexpr const char16_t *kFolder = ControlFilterFixture::kServiceFolder;
constexpr const char16_t *kBroker = ControlFilterFixture::kBroker;
constexpr const char16_t *kServiceName = ControlFilterFixture::kServiceName;
constexpr char16_t kInstancesPath[] =
    u"Software\\ZARN\\Audio\\Drivers\\{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}\\010203043F8C0000D7C30000DECAFBAD\\"
    u"Instances";

std::u16string InstanceName(int number) {
  const char digits[] = "0123456789ABCDEF";
  return std::u16string(30, u'0') + char16_t(digits[number >> 4]) + char16_t(digits[number & 15]);
}

std::u16string BrokerLine(int number) {
  return u"\"" + std::u16string(kBroker) + u"\" DeviceID=\"DeviceID010203043F8C0000D7C30000DECAFBAD" +
         InstanceName(number) + u"\"";
}

std::u16string Upper(std::u16string text) {
  for (char16_t &c : text)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return text;
}

VN::RCPtr<VN::LRegistryKey> Key(const std::u16string &path) {
  return VN::LRegistryKey::New(kDriversRoot, VN::StringW(path.c_str()), false);
}

// One instance key as the service and the broker leave it.
struct Instance {
  std::u16string lastPath;  // "<none>" when missing
  std::optional<bool> attached, initialized;
  int64_t attachTime = 0, detachTime = 0;
};

VN::Variant Int64(int64_t value) {
  VN::Variant variant;
  variant.SetFromData(3, &value, sizeof value);
  return variant;
}

class DeviceAttachTest : public ControlFilterFixture {
 protected:
  void SetUp() override {
    ControlFilterFixture::SetUp();
    if (HasFatalFailure()) return;
    InstallService();
  }

  void StartService() { StartServiceAndWait(machine(), kServiceName); }
  uint32_t ServiceProcess() {
    auto status = machine().QueryService(kServiceName);
    return status ? status->processId : 0;
  }

  static Instance Read(int number) {
    const std::u16string path = std::u16string(kInstancesPath) + u"\\" + InstanceName(number);
    Instance out{u"<none>", {}, {}, 0, 0};
    VN::VariantEx value;
    if (Key(path)->QueryValue(VN::StringW(kLastPathValue), value) == 0)
      out.lastPath = VN::StringW(value.GetString()).GetChars();
    if (Key(path)->QueryValue(VN::StringW(kInitializedValue), value) == 0) out.initialized = value.GetBool();
    if (Key(path + u"\\Attached")->QueryValue(VN::StringW(), value) == 0) out.attached = value.GetBool();
    if (Key(path)->QueryValue(VN::StringW(kLastAttachTimeValue), value) == 0) out.attachTime = value.GetInt64();
    if (Key(path)->QueryValue(VN::StringW(kLastDetachTimeValue), value) == 0) out.detachTime = value.GetInt64();
    return out;
  }
  static void Write(int number, const std::u16string &lastPath, bool attached, bool initialized) {
    const std::u16string path = std::u16string(kInstancesPath) + u"\\" + InstanceName(number);
    VN::VariantEx text;
    text.SetFromWide(lastPath.c_str());
    // SetValue answers the bytes of a block it wrote.
    ASSERT_EQ(Key(path)->SetValue(VN::StringW(kLastPathValue), text), 0);
    ASSERT_GE(Key(path)->SetValue(VN::StringW(kInitializedValue), VN::Variant(initialized)), 0);
    ASSERT_GE(Key(path + u"\\Attached")->SetValue(VN::StringW(), VN::Variant(attached)), 0);
    ASSERT_GE(Key(path)->SetValue(VN::StringW(kLastAttachTimeValue), Int64(1234)), 0);
  }
  static std::vector<std::u16string> InstanceNames() {
    VN::StringArrayW names;
    Key(kInstancesPath)->GetSubKeyNames(names);
    std::vector<std::u16string> out;
    for (LONG i = 0; i < names.GetCount(); ++i) out.push_back(names.GetAt(i)->GetChars());
    return out;
  }
  static int64_t Now() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return static_cast<int64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
  }

  // The command lines of the brokers started so far and their parents, from
  // the launch log ("start <pid> (parent <pid>): <command line>").
  struct Launch {
    uint32_t process, parent;
    std::u16string commandLine;
  };
  std::vector<Launch> Brokers() {
    std::vector<Launch> out;
    std::ifstream log(machine().root() + "/Logs/launches.log");
    for (std::string line; std::getline(log, line);) {
      const size_t parent = line.find(" (parent "), colon = line.find("): ");
      if (line.rfind("start ", 0) != 0 || parent == std::string::npos || colon == std::string::npos ||
          line.find("Brokerd.exe") == std::string::npos)
        continue;
      out.push_back({static_cast<uint32_t>(std::stoul(line.substr(6, parent - 6))),
                     static_cast<uint32_t>(std::stoul(line.substr(parent + 9, colon - parent - 9))),
                     std::u16string(line.begin() + static_cast<ptrdiff_t>(colon + 3), line.end())});
    }
    return out;
  }
  bool Running(uint32_t processId) {
    for (const machine::ProcessInfo &process : machine().Processes())
      if (process.processId == processId) return process.running;
    return false;
  }
  bool BrokersAre(size_t count) {
    return machine::WaitUntil([&] { return Brokers().size() == count; });
  }
  std::vector<std::u16string> EventTexts() {
    std::vector<std::u16string> out;
    for (const machine::EventRecord &record : machine().EventLog()) out.push_back(record.text);
    return out;
  }
  bool HasEvent(const std::u16string &text) {
    return machine::WaitUntil([&] {
      auto texts = EventTexts();
      return std::find(texts.begin(), texts.end(), text) != texts.end();
    });
  }
  bool HasEventStartingWith(const std::u16string &start) {
    return machine::WaitUntil([&] {
      for (const std::u16string &text : EventTexts())
        if (text.rfind(start, 0) == 0) return true;
      return false;
    });
  }
  // A device event as the machine would send it, for paths no device has.
  void SendTopologyEvent(DWORD eventType, const std::u16string &path) {
    SendInterfaceEvent(machine(), kServiceName, eventType, KSCATEGORY_TOPOLOGY, path);
  }
  // The control filter's path on a port, found by plugging it once before
  // the service runs (the same port gives the same path).
  std::u16string PathOfPort(uint32_t port) {
    const std::u16string path = PlugAndFind(port);
    EXPECT_TRUE(machine().UnplugTavra(port).Succeeded());
    return path;
  }
};

// The first plug after a start without instances, an unplug, the same path
// again in another letter case, a second Tavra beside the first, and
// control 128, each read back.
TEST_F(DeviceAttachTest, PlugsUnplugsAndDetachAllAsTheRegistrySays) {
  StartService();
  EXPECT_EQ(InstanceNames(), std::vector<std::u16string>{InstanceName(1)});
  Instance created = Read(1);
  EXPECT_EQ(created.attached, false);
  EXPECT_EQ(created.initialized, false);
  EXPECT_EQ(created.lastPath, u"<none>");
  VN::VariantEx driverName;
  ASSERT_EQ(Key(kDriverKeyPath)->QueryValue(VN::StringW(kDriverNameValue), driverName), 0);
  EXPECT_STREQ(driverName.GetString(), "Tavra");

  // First plug: instance 1 is chosen, the broker starts with its id text.
  int64_t before = Now();
  const std::u16string first = PlugAndFind(1);
  ASSERT_TRUE(BrokersAre(1));
  Instance one = Read(1);
  EXPECT_EQ(one.lastPath, first);
  EXPECT_EQ(one.attached, true);
  EXPECT_EQ(one.initialized, false);
  EXPECT_GE(one.attachTime, before);
  EXPECT_LE(one.attachTime, Now());
  EXPECT_EQ(Brokers()[0].commandLine, BrokerLine(1));
  EXPECT_EQ(Brokers()[0].parent, ServiceProcess());
  VN::VariantEx hardware;
  ASSERT_EQ(Key(std::u16string(kDriverKeyPath) + u"\\010203043F8C0000D7C30000DECAFBAD")
                ->QueryValue(VN::StringW(kHardwareNameValue), hardware),
            0);
  EXPECT_STREQ(hardware.GetString(), "Tavra");

  // Unplug: detached, nothing started.
  before = Now();
  ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());
  ASSERT_TRUE(machine::WaitUntil([&] { return Read(1).attached == false; }));
  one = Read(1);
  EXPECT_EQ(one.initialized, false);
  EXPECT_GE(one.detachTime, before);

  // The same path in another letter case: instance 1 again, its LastPath
  // as it was written.
  Write(1, Upper(first), false, false);
  const int64_t firstAttach = Read(1).attachTime;
  ASSERT_EQ(PlugAndFind(1), first);
  ASSERT_TRUE(BrokersAre(2));
  one = Read(1);
  EXPECT_EQ(one.lastPath, Upper(first));
  EXPECT_EQ(one.attached, true);
  EXPECT_GT(one.attachTime, firstAttach);
  EXPECT_EQ(Brokers()[1].commandLine, BrokerLine(1));

  // A second Tavra while the first is attached: instance 2.
  const std::u16string second = PlugAndFind(2);
  ASSERT_TRUE(BrokersAre(3));
  EXPECT_EQ(Read(2).lastPath, second);
  EXPECT_EQ(Read(2).attached, true);
  EXPECT_EQ(Brokers()[2].commandLine, BrokerLine(2));

  // Control 128: both detached.
  before = Now();
  ASSERT_EQ(machine().ControlService(kServiceName, 128).error, 0u);
  for (int number : {1, 2}) {
    Instance detached = Read(number);
    EXPECT_EQ(detached.attached, false) << number;
    EXPECT_EQ(detached.initialized, false) << number;
    EXPECT_GE(detached.detachTime, before) << number;
  }
  EXPECT_EQ(Brokers().size(), 3u);
  EXPECT_EQ(machine().DebugOutput(ServiceProcess()), "");
  ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());
  ASSERT_TRUE(machine().UnplugTavra(2).Succeeded());
}

// What the registry held before: a removal the service missed, a detached
// instance still marked initialised, a removal of a path nobody has, and a
// control filter that is not the package's.
TEST_F(DeviceAttachTest, ArrivalsAndRemovalsAgainstWhatTheRegistryHeld) {
  const std::u16string port1 = PathOfPort(1), port2 = PathOfPort(2);
  Write(1, port1, true, true);
  Write(2, u"\\\\?\\usb#vid_8c3f&pid_c3d7#elsewhere#{dda54a40-1e4c-11d1-a050-405705c10000}\\"
           u"{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}",
        false, true);
  StartService();
  EXPECT_EQ(InstanceNames().size(), 2u);

  // The missed removal: the flags are reset, then the instance is attached.
  ASSERT_EQ(PlugAndFind(1), port1);
  ASSERT_TRUE(BrokersAre(1));
  EXPECT_EQ(Read(1).attached, true);
  EXPECT_EQ(Read(1).initialized, false);
  EXPECT_EQ(Brokers()[0].commandLine, BrokerLine(1));

  // Another path: the first detached instance (2), its Initialized cleared.
  ASSERT_EQ(PlugAndFind(2), port2);
  ASSERT_TRUE(BrokersAre(2));
  EXPECT_EQ(Read(2).lastPath, port2);
  EXPECT_EQ(Read(2).attached, true);
  EXPECT_EQ(Read(2).initialized, false);
  EXPECT_EQ(Brokers()[1].commandLine, BrokerLine(2));
  EXPECT_EQ(machine().DebugOutput(ServiceProcess()), "Device Attach Error - Initialized is true!\n");

  // A removal whose path no instance has: only the debugger output.
  Write(2, u"\\\\?\\somewhere else", true, true);
  ASSERT_TRUE(machine().UnplugTavra(2).Succeeded());
  ASSERT_TRUE(machine::WaitUntil([&] {
    return machine().DebugOutput(ServiceProcess()).find("Device Removal Error - DevicePath not Found!!\n") !=
           std::string::npos;
  }));
  EXPECT_EQ(Read(2).attached, true);
  EXPECT_EQ(Read(2).initialized, true);

  // A topology interface without the package GUID: nothing.
  const Instance oneBefore = Read(1);
  SendTopologyEvent(DBT_DEVICEARRIVAL, u"\\\\?\\usb#vid_8c3f&pid_c3d7#other#{dda54a40-1e4c-11d1-a050-405705c10000}\\x");
  SendTopologyEvent(DBT_DEVICEREMOVECOMPLETE, port1.substr(0, port1.rfind(u'\\')));
  EXPECT_EQ(InstanceNames().size(), 2u);
  EXPECT_EQ(Read(1).attachTime, oneBefore.attachTime);
  EXPECT_EQ(Read(1).attached, true);
  EXPECT_EQ(Brokers().size(), 2u);
  ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());
  ASSERT_TRUE(machine::WaitUntil([&] { return Read(1).attached == false; }));
}

// Fault fix: a new instance takes the lowest free number, so a gap left by
// a deleted key never reopens another device's instance; with all 255 taken
// nothing is attached and an error event says so.
TEST_F(DeviceAttachTest, ANewInstanceTakesTheLowestFreeNumber) {
  const std::u16string three = u"\\\\?\\usb#vid_8c3f&pid_c3d7#third#{dda54a40-1e4c-11d1-a050-405705c10000}\\"
                               u"{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}";
  Write(1, u"\\\\?\\first", true, true);
  Write(3, three, true, true);
  StartService();
  const std::u16string path = PlugAndFind(1);
  ASSERT_TRUE(BrokersAre(1));
  EXPECT_EQ(Read(2).lastPath, path);
  EXPECT_EQ(Read(2).attached, true);
  EXPECT_EQ(Brokers()[0].commandLine, BrokerLine(2));
  const Instance third = Read(3);
  EXPECT_EQ(third.lastPath, three);
  EXPECT_EQ(third.attached, true);
  EXPECT_EQ(third.initialized, true);
  EXPECT_EQ(third.attachTime, 1234);
  ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());
  ASSERT_TRUE(machine::WaitUntil([&] { return Read(2).attached == false; }));

  // Every number taken (and attached): nothing is created or started.
  for (int number = 2; number <= 255; ++number) Write(number, u"\\\\?\\taken", true, false);
  ASSERT_EQ(PlugAndFind(1), path);
  ASSERT_TRUE(HasEventStartingWith(u"No instance number left (255 instance keys); device not attached: "));
  EXPECT_EQ(InstanceNames().size(), 255u);
  EXPECT_EQ(Brokers().size(), 1u);
  ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());
}

// The broker's file: from SoftwarePath and Brokerd, else the service's own
// folder; a missing file, an untrusted one and a failing start are events,
// and the instance is attached all the same.
TEST_F(DeviceAttachTest, TheBrokerStartsOnlyFromATrustedFile) {
  // Brokerd names no file: the service's folder has Brokerd.exe.
  VN::VariantEx missing;
  missing.SetFromWide(u"Missing.exe");
  ASSERT_EQ(Key(kDriverKeyPath)->SetValue(VN::StringW(kBrokerdValue), missing), 0);
  StartService();
  ASSERT_FALSE(PlugAndFind(1).empty());
  ASSERT_TRUE(BrokersAre(1));
  EXPECT_EQ(Brokers()[0].commandLine, BrokerLine(1));
  ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());

  // A byte changed after the listing: never started.
  const std::string host = machine::HostPathOf(machine().root(), kBroker);
  ASSERT_FALSE(host.empty());
  const auto size = std::filesystem::file_size(host);
  // A new file in its place (the old one may still be running).
  std::filesystem::copy_file(host, host + ".new");
  std::ofstream(host + ".new", std::ios::binary | std::ios::app).put('\0');
  std::filesystem::rename(host + ".new", host);
  ASSERT_EQ(std::filesystem::file_size(host), size + 1);
  ASSERT_FALSE(PlugAndFind(1).empty());
  ASSERT_TRUE(HasEvent(u"LaunchApp(): signature verification failed for file " + std::u16string(kBroker)));
  EXPECT_EQ(Read(1).attached, true);
  ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());

  // Listed again, but the start fails.
  ASSERT_EQ(machine().AddTrust(kBroker), "");
  machine::CallFault fault;
  fault.function = "CreateProcessW";
  fault.error = ERROR_ACCESS_DENIED;
  fault.times = 0;
  ASSERT_TRUE(machine().PlanFaults({fault}));
  ASSERT_EQ(machine().ControlService(kServiceName, SERVICE_CONTROL_STOP).error, 0u);
  ASSERT_TRUE(machine::WaitUntil([&] { return machine().QueryService(kServiceName)->state == SERVICE_STOPPED; }));
  StartService();
  ASSERT_FALSE(PlugAndFind(1).empty());
  ASSERT_TRUE(HasEventStartingWith(u"CreateProcess failed, Error: 0x00000005 - "));
  ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());
  ASSERT_TRUE(machine().PlanFaults({}));

  // No broker file at all: the event names the path; the state is written.
  std::filesystem::remove(host);
  ASSERT_FALSE(PlugAndFind(1).empty());
  ASSERT_TRUE(HasEvent(u"Brokerd does not exist (" + std::u16string(kBroker) + u")"));
  EXPECT_EQ(Read(1).attached, true);
  EXPECT_EQ(Brokers().size(), 1u);
  ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());
}

// A Tavra that arrives between the notification's registration and the
// start-up scan is seen by both, and attached once.
TEST_F(DeviceAttachTest, ATavraSeenByTheScanAndANotificationIsAttachedOnce) {
  machine::CallFault hold;
  hold.function = "SetupDiGetClassDevsW";
  hold.hold = true;
  ASSERT_TRUE(machine().PlanFaults({hold}));
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, machine::FaultHeldEventName("SetupDiGetClassDevsW").c_str());
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, machine::FaultReleaseEventName("SetupDiGetClassDevsW").c_str());
  ASSERT_TRUE(held && release);
  ASSERT_EQ(machine().StartService(kServiceName), 0u);
  ASSERT_EQ(WaitForSingleObject(held, machine::kWaitBoundMs), WAIT_OBJECT_0);
  const std::u16string path = PlugAndFind(1);
  SetEvent(release);
  ASSERT_TRUE(machine::WaitUntil([&] { return machine().QueryService(kServiceName)->state == SERVICE_RUNNING; }));
  ASSERT_TRUE(BrokersAre(1));
  // The notification was handled after the scan: a control round trip
  // behind it shows it done.
  ASSERT_EQ(machine().ControlService(kServiceName, SERVICE_CONTROL_INTERROGATE).error, 0u);
  EXPECT_EQ(Brokers().size(), 1u);
  EXPECT_EQ(InstanceNames(), std::vector<std::u16string>{InstanceName(1)});
  EXPECT_EQ(Read(1).lastPath, path);
  EXPECT_EQ(Read(1).attached, true);
  CloseHandle(held);
  CloseHandle(release);
  ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());
}

// The real broker, started by the service, serves the plugged Tavra: it
// applies the stored settings and marks the instance initialised, keeps
// running when the service stops, and lets go at the unplug.
TEST_F(DeviceAttachTest, TheBrokerTheServiceStartsServesTheTavraAndOutlivesTheService) {
  InstallProgram("Brokerd", kBroker);
  ASSERT_EQ(machine().AddTrust(kBroker), "");
  StartService();
  ASSERT_FALSE(PlugAndFind(1).empty());
  ASSERT_TRUE(BrokersAre(1));
  EXPECT_EQ(Brokers()[0].commandLine, BrokerLine(1));
  ASSERT_TRUE(machine::WaitUntil([&] { return Read(1).initialized == true; }));
  EXPECT_EQ(Read(1).attached, true);
  // The broker (the system) opened the control filter granting identification only.
  EXPECT_NE(machine().FlightRecorder().find(" by " + std::to_string(Brokers()[0].process) + ", sqos identification"),
            std::string::npos)
      << machine().FlightRecorder();

  ASSERT_EQ(machine().ControlService(kServiceName, SERVICE_CONTROL_STOP).error, 0u);
  ASSERT_TRUE(machine::WaitUntil([&] { return machine().QueryService(kServiceName)->state == SERVICE_STOPPED; }));
  EXPECT_TRUE(Running(Brokers()[0].process));
  // The stop detached the instance: the broker lets go of the device, whose
  // removal then completes.
  EXPECT_EQ(Read(1).attached, false);
  ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());
  EXPECT_TRUE(KernelIdleAndClean());
}

// Safety: LastPath is writable by local users and the broker runs as the
// system. A LastPath naming a user's pipe gets a client that grants the
// pipe's server identification only, never impersonation.
TEST_F(DeviceAttachTest, ABrokerPointedAtAPipeGrantsItsServerIdentificationOnly) {
  InstallProgram("Brokerd", kBroker);
  const std::u16string pipeName = u"\\\\.\\pipe\\NotAControlFilter";
  HANDLE server = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  Write(1, pipeName, true, false);
  std::optional<uint32_t> broker = machine().Run(BrokerLine(1), nullptr, machine::MachineUser::System);
  ASSERT_TRUE(broker);
  const std::string expected = std::string("client of ") + VN::StringW(pipeName.c_str()).ToNarrow().GetChars() +
                               ": system, sqos identification";
  EXPECT_TRUE(machine::WaitUntil([&] { return machine().FlightRecorder().find(expected) != std::string::npos; }))
      << machine().FlightRecorder();
  machine().Terminate(*broker, 0);
  machine().WaitForExit(*broker, std::chrono::seconds(30));
  CloseHandle(server);
}

// End to end: a client of the broker the service started sees the attach
// state the service wrote (-2 true), and at the unplug, which the service
// marks detached, -2 false.
TEST_F(DeviceAttachTest, AClientOfTheServicesBrokerSeesTheAttachAndTheDetach) {
  const std::u16string library = std::u16string(kFolder) + u"\\Parmlink.dll";
  InstallProgram("Brokerd", kBroker);
  InstallProgram("Parmlink.dll", library);
  ASSERT_EQ(machine().AddTrust(kBroker), "");
  StartService();
  ASSERT_FALSE(PlugAndFind(1).empty());
  ASSERT_TRUE(BrokersAre(1));
  ASSERT_TRUE(machine::WaitUntil([&] { return Read(1).initialized == true; }));

  CallbackJournal callbacks;
  ZADI_Parmlink link(library.c_str());
  ASSERT_EQ(ConnectToTheOnlyDevice(link, callbacks), "");
  EXPECT_EQ(Brokers().size(), 1u) << "the client connected to the service's broker";

  ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());
  EXPECT_TRUE(callbacks.WaitFor(ParamIdAttachedState, [](const VN::Variant &v) { return !v.GetBool(); }));
  EXPECT_EQ(Read(1).attached, false);
  EXPECT_EQ(link.DisconnectDevice(), 0);
}

}  // namespace
