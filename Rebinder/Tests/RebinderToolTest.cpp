// The rebinding tool (Rebinder.exe, 64-bit) in a machine with the real
// kernel driver and simulated Tavras: plugged bound to the audio class
// driver's stand-in, the tool's replacement binds the device to the package
// INF's driver and the control filter arrives; as a composite device, the
// tool's update binds a listed interface and deletes its candidate value.
// Each command line's exit code and its events under "Rebinder" are read
// back, on the Windows versions and module sets that change the road.
#include <windows.h>

#include <ksmedia.h>
#include <usbiodef.h>

#include <machine/DeviceTreeMessages.h>
#include <machine/FaultPlanFile.h>
#include <machine/WaitUntil.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Devices/ControlFilterFixture.h"
#include "Devices/TavraInf.h"
#include "SystemServices/EventLogText.h"
#include "SystemServices/RegistryKey.h"
#include "SystemServices/RegistryLayout.h"

namespace {

using namespace VN::RegistryLayout;

constexpr char16_t kTool[] = u"C:\\Program Files\\Zarn\\Tavra\\Rebinder.exe";
constexpr char16_t kInf[] = u"C:\\Program Files\\Zarn\\Tavra\\Tavra.inf";
constexpr char16_t kOtherInf[] = u"C:\\Drivers\\other.inf";
constexpr uint32_t kFailed = 0xFFFFFFFF;  // the tool's -1
constexpr char16_t kInterface0[] = u"USB\\VID_8C3F&PID_C3D7&MI_00";
constexpr char16_t kInterface1[] = u"USB\\VID_8C3F&PID_C3D7&MI_01";

struct Event {
  uint32_t type;
  std::u16string text;
  bool operator==(const Event &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Event &event) {
  return out << event.type << " \"" << std::string(event.text.begin(), event.text.end()) << "\"";
}

std::u16string SystemText(DWORD error) { return VN::SystemMessage(error).text; }

std::u16string Lower(std::u16string text) {
  for (char16_t &c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return text;
}

VN::RCPtr<VN::LRegistryKey> Candidates() {
  return VN::LRegistryKey::New(kDriversRoot, VN::StringW(kDriverKeyPath) + u"\\" + kDriverNotBoundCandidatesKey, false);
}

class RebinderToolTest : public ControlFilterFixture {
 protected:
  void SetUp() override {
    ControlFilterFixture::SetUp();
    if (HasFatalFailure()) return;
    InstallProgram("Rebinder", kTool);
    InstallPackageInf(kInf);
    WriteMachineFile(root(), kOtherInf, kOtherDevicesInf);
  }

  // Runs the tool with full rights, as the service starts it; its exit
  // code and the events it reported.
  uint32_t Run(const std::u16string &arguments, std::vector<Event> &events) {
    const size_t before = machine().EventLog().size();
    const uint32_t code = RunToExit(u"\"" + std::u16string(kTool) + u"\" " + arguments, machine::MachineUser::System);
    events.clear();
    const std::vector<machine::EventRecord> records = machine().EventLog();
    for (size_t i = before; i < records.size(); ++i) {
      EXPECT_EQ(records[i].source, u"Rebinder");
      EXPECT_EQ(records[i].category, 0u);
      EXPECT_EQ(records[i].eventId, 0u);
      events.push_back({records[i].type, records[i].text});
    }
    return code;
  }

  void PlugBound(machine::TavraBinding binding) {
    machine::TavraVariant variant;
    variant.binding = binding;
    ASSERT_TRUE(machine().PlugTavra(1, variant).Succeeded());
  }

  std::vector<std::u16string> GlobalAudioInterfaces() {
    std::vector<std::u16string> global;
    for (const std::u16string &path : machine().DeviceInterfaces(&KSCATEGORY_AUDIO))
      if (Lower(path).find(u"\\global") != std::u16string::npos) global.push_back(path);
    return global;
  }
};

// The replacement's command lines, each on a Tavra freshly plugged bound to
// the class driver, on the Windows the row configures.
TEST_F(RebinderToolTest, ReplaceCommandLinesAsATable) {
  const std::u16string inf = u" /infpath:\"" + std::u16string(kInf) + u"\"";
  const std::u16string ids = u"/vid:35903 /pid:50135";
  const std::u16string noCompatibleDriver = u"Error: 0xE0000228 - " + SystemText(0xE0000228);
  struct Case {
    const char *name;
    std::function<void(machine::MachineConfig &)> configure;
    std::u16string arguments;
    uint32_t exitCode;
    std::vector<Event> events;
    bool rebound;
  } cases[] = {
      {"replaces", nullptr, ids + inf, 0, {{4, u"DiInstallDevice succeeded"}}, true},
      {"upper case",
       nullptr,
       u"/VID:35903 /PID:50135 /INFPATH:\"" + std::u16string(kInf) + u"\"",
       0,
       {{4, u"DiInstallDevice succeeded"}},
       true},
      {"other devices' INF",
       nullptr,
       ids + u" /infpath:\"" + kOtherInf + u"\"",
       kFailed,
       {{1, u"ExecuteDriverReplacement error (9) calling SetupDiCallClassInstaller"}, {1, noCompatibleDriver}},
       false},
      {"no newdev",
       [](machine::MachineConfig &config) { config.systemModules.erase("newdev"); },
       ids + inf,
       kFailed,
       {{1, u"Couldn't load newdev library"}},
       false},
      {"before Vista",
       [](machine::MachineConfig &config) { config.osMajor = 5, config.osMinor = 1; },
       ids + inf,
       0,
       {{4, u"InstallSelectedDriver succeeded"}},
       true},
      {"InstallSelectedDriver withheld",
       [](machine::MachineConfig &config) {
         config.osMajor = 5, config.osMinor = 1;
         config.withheldExports.insert("newdev!InstallSelectedDriver");
       },
       ids + inf,
       kFailed,
       {{1, u"Couldn't get InstallSelectedDriver proc"}},
       false},
      {"other ids", nullptr, u"/vid:1 /pid:2" + inf, kFailed, {}, false},
      // Ids that do not read as decimal USB ids are none, never 0.
      {"hexadecimal ids",
       nullptr,
       u"/vid:0x8c3f /pid:0xc3d7" + inf,
       kFailed,
       {{1, u"ReplaceDriver error, vid = 0xFFFFFFFF, pid = 0xFFFFFFFF, infPath = " + Lower(kInf)}},
       false},
      {"no INF",
       nullptr,
       ids,
       kFailed,
       {{1, u"ReplaceDriver error, vid = 0x00008C3F, pid = 0x0000C3D7, infPath = "}},
       false},
      {"empty",
       nullptr,
       u"",
       kFailed,
       {{1, u"ReplaceDriver error, vid = 0xFFFFFFFF, pid = 0xFFFFFFFF, infPath = "}},
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    machine::MachineConfig config;
    if (c.configure) c.configure(config);
    ASSERT_TRUE(machine().Configure(config));
    PlugBound(machine::TavraBinding::ClassDriver);
    const std::vector<std::u16string> global = GlobalAudioInterfaces();
    ASSERT_EQ(global.size(), 1u);
    std::vector<Event> events;
    EXPECT_EQ(Run(c.arguments, events), c.exitCode);
    EXPECT_EQ(events, c.events);
    if (c.rebound) {
      // The class driver's interface withdrawn, the control filter arrived,
      // the device's service the package's.
      ASSERT_TRUE(machine::WaitUntil([&] { return ControlFilters().size() == 1; }));
      EXPECT_TRUE(GlobalAudioInterfaces().empty());
    } else {
      EXPECT_TRUE(ControlFilters().empty());
      EXPECT_EQ(GlobalAudioInterfaces(), global);
    }
    ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());
    ASSERT_TRUE(KernelIdleAndClean());
  }
}

// The update of a composite device's interface that has no driver: only a
// listed id is updated, and its value goes once the device is bound.
TEST_F(RebinderToolTest, UpdateCommandLinesOnACompositeDevice) {
  for (const char16_t *id : {kInterface0, kInterface1}) ListCandidate(kDriverNotBoundCandidatesKey, id, kInf);
  auto listed = [] {
    VN::StringArrayW names;
    Candidates()->GetValueNames(names);
    std::vector<std::u16string> out;
    for (LONG i = 0; i < names.GetCount(); ++i) out.push_back(names.GetAt(i)->GetChars());
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::u16string update = u"  /infpath:\"" + std::u16string(kInf) + u"\" /drivernotbound";
  const std::u16string notSpecified = u"UpdateDriver error, hardwareID or infPath not specified.";
  struct Case {
    const char *name;
    std::u16string arguments;
    uint32_t exitCode;
    std::vector<Event> events;
    bool bound;
    std::vector<std::u16string> listedAfter;
  } cases[] = {
      {"no hardware id", update, kFailed, {{1, notSpecified}}, false, {kInterface0, kInterface1}},
      {"no INF",
       u"/hardwareid:\"" + std::u16string(kInterface0) + u"\" /drivernotbound",
       kFailed,
       {{1, notSpecified}},
       false,
       {kInterface0, kInterface1}},
      {"not listed",
       u"/hardwareid:\"USB\\VID_8C3F&PID_C3D7&MI_02\"" + update,
       0,
       {},
       false,
       {kInterface0, kInterface1}},
      {"other devices' INF",
       u"/hardwareid:\"" + std::u16string(kInterface0) + u"\"  /infpath:\"" + kOtherInf + u"\" /drivernotbound",
       kFailed,
       {{1, u"Error: 0xE0000228 - " + SystemText(0xE0000228)}},
       false,
       {kInterface0, kInterface1}},
      // As the service writes it: the listed id lower-cased.
      {"listed", u"/hardwareid:\"" + Lower(kInterface0) + u"\"" + update, 0, {}, true, {kInterface1}},
  };
  PlugBound(machine::TavraBinding::Composite);
  ASSERT_EQ(machine().DeviceInterfaces(&GUID_DEVINTERFACE_USB_DEVICE).size(), 1u);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Event> events;
    EXPECT_EQ(Run(c.arguments, events), c.exitCode);
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(listed(), c.listedAfter);
    if (c.bound) {
      ASSERT_TRUE(machine::WaitUntil([&] { return ControlFilters().size() == 1; }));
      EXPECT_TRUE(machine().DeviceInterfaces(&GUID_DEVINTERFACE_USB_DEVICE).empty());
    } else {
      EXPECT_TRUE(ControlFilters().empty());
      EXPECT_EQ(machine().DeviceInterfaces(&GUID_DEVINTERFACE_USB_DEVICE).size(), 1u);
    }
  }
  // The second listed interface went with the composite device: the update
  // finds no such node, fails and keeps its value.
  std::vector<Event> events;
  EXPECT_EQ(Run(u"/hardwareid:\"" + Lower(kInterface1) + u"\"" + update, events), kFailed);
  EXPECT_EQ(events, (std::vector<Event>{{1, u"Error: 0xE000020B - " + SystemText(0xE000020B)}}));
  EXPECT_EQ(listed(), std::vector<std::u16string>{kInterface1});
  ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());
  EXPECT_TRUE(KernelIdleAndClean());
}

// Two updates of one interface at once (the service starts the tool for
// each arrival): the first binds the device, the second sees it bound and
// answers success too, never the failure of a device that went with the
// first one's binding. The first is held after its binding, before it
// deletes its value.
TEST_F(RebinderToolTest, TwoUpdatesAtOnceBothSucceed) {
  ListCandidate(kDriverNotBoundCandidatesKey, kInterface0, kInf);
  PlugBound(machine::TavraBinding::Composite);
  machine::CallFault hold;
  hold.function = "RegCreateKeyExW";
  hold.hold = true;
  hold.argumentContains = kDriverNotBoundCandidatesKey;
  ASSERT_TRUE(machine().PlanFaults({hold}));
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, machine::FaultHeldEventName("RegCreateKeyExW").c_str());
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, machine::FaultReleaseEventName("RegCreateKeyExW").c_str());
  ASSERT_TRUE(held && release);
  const std::u16string line =
      u"\"" + std::u16string(kTool) + u"\" /hardwareid:\"" + Lower(kInterface0) + u"\"  /infpath:\"" + kInf +
      u"\" /drivernotbound";
  const size_t eventsBefore = machine().EventLog().size();
  auto first = machine().Run(line, nullptr, machine::MachineUser::System);
  ASSERT_TRUE(first);
  ASSERT_EQ(WaitForSingleObject(held, machine::kWaitBoundMs), WAIT_OBJECT_0);
  auto second = machine().Run(line, nullptr, machine::MachineUser::System);
  ASSERT_TRUE(second);
  // The second has ended, or opened the guard the first holds.
  auto guardOpenedTwice = [&] {
    for (const machine::ObjectInfo &object : machine().Objects())
      if (object.name.find(u"TavraRebinderUpdate") != std::u16string::npos && object.references >= 2) return true;
    return false;
  };
  ASSERT_TRUE(machine::WaitUntil(
      [&] {
        for (const machine::ProcessInfo &process : machine().Processes())
          if (process.processId == *second && !process.running) return true;
        return guardOpenedTwice();
      },
      machine::kWaitBound));
  SetEvent(release);
  EXPECT_EQ(machine().WaitForExit(*first, std::chrono::milliseconds(machine::kWaitBoundMs)).value_or(0xFFFFFFFF), 0u);
  EXPECT_EQ(machine().WaitForExit(*second, std::chrono::milliseconds(machine::kWaitBoundMs)).value_or(0xFFFFFFFF),
            0u);
  EXPECT_EQ(machine().EventLog().size(), eventsBefore) << "no failure reported";
  VN::StringArrayW names;
  ASSERT_EQ(Candidates()->GetValueNames(names), 0);
  EXPECT_EQ(names.GetCount(), 0);
  ASSERT_TRUE(machine::WaitUntil([&] { return ControlFilters().size() == 1; }));
  CloseHandle(held);
  CloseHandle(release);
  ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());
  EXPECT_TRUE(KernelIdleAndClean());
}

// The re-enumeration job acts only before Windows 7, and wins over the
// other switches: a planned fault in the configuration manager's calls
// shows whether they were made.
TEST_F(RebinderToolTest, ReenumerationOnlyBeforeWindows7) {
  struct Case {
    uint32_t major, minor;
    const char *fault;
    uint32_t exitCode;
  } cases[] = {
      {10, 0, "CM_Locate_DevNodeW", 0},      {6, 1, "CM_Locate_DevNodeW", 0},           {6, 0, nullptr, 0},
      {6, 0, "CM_Locate_DevNodeW", kFailed}, {6, 0, "CM_Reenumerate_DevNode", kFailed}, {5, 1, nullptr, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + " " + (c.fault ? c.fault : "-"));
    machine::MachineConfig config;
    config.osMajor = c.major;
    config.osMinor = c.minor;
    ASSERT_TRUE(machine().Configure(config));
    std::vector<machine::CallFault> plan;
    if (c.fault) plan.push_back({c.fault, false, ERROR_GEN_FAILURE, 0, 0, u""});
    ASSERT_TRUE(machine().PlanFaults(plan));
    std::vector<Event> events;
    EXPECT_EQ(Run(u"/drivernotbound /reenumeratephantomdevices /hardwareid:\"" + std::u16string(kInterface0) +
                      u"\" /infpath:\"" + kInf + u"\"",
                  events),
              c.exitCode);
    EXPECT_TRUE(events.empty());
  }
}

}  // namespace
