// Device-interface notifications and enumeration as a service and as a
// program with windows see them:
// ServiceProbe ("notify") registers for the topology class with its status
// handle, lists the present interfaces through the setup API, and records
// every device event; Tavras plugged into the machine publish and withdraw
// their interfaces. The setup API's calls are also checked from this test
// process. The cases hold on Windows too, with a device of the class.
#include <windows.h>

#include <dbt.h>
#include <ksmedia.h>
#include <setupapi.h>

#include <machine/WaitUntil.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ControlFilterFixture.h"

namespace {

constexpr const char16_t *kProbePath = u"C:\\Program Files\\Probe Service\\ServiceProbe.exe";
constexpr const char16_t *kName = u"TavraNotifyProbe";

struct DeviceEvent {
  DWORD control;
  DWORD eventType;
  std::vector<BYTE> data;
};

// The record's fields as a service reads them.
struct Broadcast {
  DWORD size, type;
  GUID category;
  std::u16string path;
};

Broadcast Read(const std::vector<BYTE> &data) {
  Broadcast out{};
  if (data.size() < 30) return out;
  std::memcpy(&out.size, data.data(), 4);
  std::memcpy(&out.type, data.data() + 4, 4);
  std::memcpy(&out.category, data.data() + 12, 16);
  out.path.assign(reinterpret_cast<const char16_t *>(data.data() + 28));
  return out;
}

class DeviceNotificationTest : public ControlFilterFixture {
 protected:
  void SetUp() override {
    ControlFilterFixture::SetUp();
    if (HasFatalFailure()) return;
    InstallProgram("ServiceProbe", kProbePath);
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_, nullptr);
  }
  void TearDown() override {
    if (service_) CloseServiceHandle(service_);
    if (manager_) CloseServiceHandle(manager_);
    ControlFilterFixture::TearDown();
  }

  bool StartProbe() {
    const std::u16string image = u"\"" + std::u16string(kProbePath) + u"\" notify";
    service_ = CreateServiceW(manager_, kName, u"Notify Probe", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                              SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, image.c_str(), nullptr, nullptr, nullptr,
                              nullptr, nullptr);
    return service_ && StartServiceW(service_, 0, nullptr) && WaitForState(SERVICE_RUNNING);
  }
  bool WaitForState(DWORD state) {
    return machine::WaitUntil([&] {
      SERVICE_STATUS status{};
      return QueryServiceStatus(service_, &status) && status.dwCurrentState == state;
    });
  }

  static std::u16string ProbeText(const char16_t *value) {
    HKEY key = nullptr;
    std::vector<WCHAR> text(32768, 0);
    DWORD size = static_cast<DWORD>(text.size() * 2 - 2);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\ServiceProbe", 0, KEY_READ, &key) != 0) return u"<none>";
    LONG read = RegQueryValueExW(key, value, nullptr, nullptr, reinterpret_cast<BYTE *>(text.data()), &size);
    RegCloseKey(key);
    return read == 0 ? text.data() : u"<none>";
  }
  // "control:eventType:hex;" records.
  static std::vector<DeviceEvent> Events() {
    std::vector<DeviceEvent> events;
    const std::u16string text = ProbeText(u"Controls");
    for (size_t start = 0, end; (end = text.find(u';', start)) != std::u16string::npos; start = end + 1) {
      std::string record(text.begin() + static_cast<ptrdiff_t>(start), text.begin() + static_cast<ptrdiff_t>(end));
      const size_t first = record.find(':'), second = record.find(':', first + 1);
      DeviceEvent event{static_cast<DWORD>(std::stoul(record.substr(0, first))),
                        static_cast<DWORD>(std::stoul(record.substr(first + 1, second - first - 1))), {}};
      for (size_t at = second + 1; at + 1 < record.size(); at += 2)
        event.data.push_back(static_cast<BYTE>(std::stoul(record.substr(at, 2), nullptr, 16)));
      events.push_back(std::move(event));
    }
    return events;
  }
  std::vector<std::u16string> Topology(const std::vector<std::u16string> &except = {}) {
    std::vector<std::u16string> out;
    for (const std::u16string &path : machine().DeviceInterfaces(&KSCATEGORY_TOPOLOGY))
      if (std::find(except.begin(), except.end(), path) == except.end()) out.push_back(path);
    return out;
  }

  SC_HANDLE manager_ = nullptr;
  SC_HANDLE service_ = nullptr;
};

// A Tavra present at the start is listed; one plugged later arrives and,
// unplugged, goes, each interface of the class as one event with its
// record; the registration ends with the stop, and a refused filter or
// recipient leaves the last error.
TEST_F(DeviceNotificationTest, AServiceHearsItsClassArriveAndGo) {
  const std::u16string first = PlugAndFind(1);
  ASSERT_FALSE(first.empty());
  const std::vector<std::u16string> before = Topology();
  ASSERT_TRUE(StartProbe());

  std::u16string present;
  for (const std::u16string &path : before) present += path + u";";
  EXPECT_EQ(ProbeText(u"Present"), present);
  // A short record and another type are invalid data; a recipient that is
  // not the status handle is an invalid handle.
  EXPECT_EQ(ProbeText(u"Refusals"), u"13;13;6;6;");
  EXPECT_TRUE(Events().empty());

  ASSERT_TRUE(machine().PlugTavra(2).Succeeded());
  const std::vector<std::u16string> arrived = Topology(before);
  ASSERT_FALSE(arrived.empty());
  ASSERT_TRUE(machine::WaitUntil([&] { return Events().size() == arrived.size(); }));
  ASSERT_TRUE(machine().UnplugTavra(2).Succeeded());
  ASSERT_TRUE(machine::WaitUntil([&] { return Events().size() == 2 * arrived.size(); }));

  const std::vector<DeviceEvent> events = Events();
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    const bool arrival = i < arrived.size();
    const Broadcast record = Read(events[i].data);
    EXPECT_EQ(events[i].control, static_cast<DWORD>(SERVICE_CONTROL_DEVICEEVENT));
    EXPECT_EQ(events[i].eventType, static_cast<DWORD>(arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE));
    EXPECT_EQ(record.type, static_cast<DWORD>(DBT_DEVTYP_DEVICEINTERFACE));
    EXPECT_EQ(std::memcmp(&record.category, &KSCATEGORY_TOPOLOGY, sizeof(GUID)), 0);
    EXPECT_EQ(record.size, 28 + (record.path.size() + 1) * 2);
    EXPECT_EQ(record.size, events[i].data.size());
    EXPECT_NE(std::find(arrived.begin(), arrived.end(), record.path), arrived.end()) << std::string(
        record.path.begin(), record.path.end());
  }

  ASSERT_EQ(machine().ControlService(kName, SERVICE_CONTROL_STOP).error, 0u);
  ASSERT_TRUE(WaitForState(SERVICE_STOPPED));
  EXPECT_EQ(ProbeText(u"Unregistered"), u"ok;6;");
  ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());
}

// The same through windows (DeviceChangeProbe): a message-only window
// registered for the topology class and a hidden top-level window
// registered for every class each get WM_DEVICECHANGE with the event and
// the interface's record on the window's own thread; the all-classes window
// hears the Tavra's other interfaces too. Refused registrations set the
// last error, and the registration undone once is gone.
TEST_F(DeviceNotificationTest, AWindowHearsItsClassArriveAndGo) {
  InstallProgram("DeviceChangeProbe", u"C:\\Tools\\DeviceChangeProbe.exe");
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"Local\\DeviceChangeReady");
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, u"Local\\DeviceChangeStop");
  ASSERT_TRUE(ready && stop);
  PROCESS_INFORMATION probe = Start(
      u"\"C:\\Tools\\DeviceChangeProbe.exe\" Local\\DeviceChangeReady Local\\DeviceChangeStop C:\\devicechange.txt");
  ASSERT_NE(probe.hProcess, nullptr);
  ASSERT_EQ(WaitForSingleObject(ready, machine::kWaitBoundMs), WAIT_OBJECT_0);
  const std::string file = root() + "/drive_c/devicechange.txt";

  const std::vector<std::u16string> before = machine().DeviceInterfaces();
  ASSERT_TRUE(machine().PlugTavra(1).Succeeded());
  std::vector<std::u16string> all;
  for (const std::u16string &path : machine().DeviceInterfaces())
    if (std::find(before.begin(), before.end(), path) == before.end()) all.push_back(path);
  const std::vector<std::u16string> topology = Topology();
  ASSERT_FALSE(topology.empty());
  ASSERT_GT(all.size(), topology.size());
  auto count = [&](const std::string &prefix) {
    const std::string text = ReadHostFile(file);
    size_t found = 0;
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) ++found;
    return found;
  };
  ASSERT_TRUE(machine::WaitUntil(
      [&] { return count("event 1 8000 ") == topology.size() && count("event 2 8000 ") == all.size(); }))
      << ReadHostFile(file);
  ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());
  ASSERT_TRUE(machine::WaitUntil(
      [&] { return count("event 1 8004 ") == topology.size() && count("event 2 8004 ") == all.size(); }))
      << ReadHostFile(file);
  SetEvent(stop);
  EXPECT_EQ(Finish(probe), 0u);
  CloseHandle(ready);
  CloseHandle(stop);

  std::vector<std::string> lines;
  const std::string text = ReadHostFile(file);
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  ASSERT_GE(lines.size(), 2u);
  // Refused: a null window, an unknown recipient kind, a short filter.
  EXPECT_EQ(lines.front(), "refusals refused;refused;13;");
  EXPECT_EQ(lines.back(), "unregistered ok;6;");
  // Each window's events, in the order the interfaces went on and off.
  const std::vector<std::string> events(lines.begin() + 1, lines.end() - 1);
  for (const auto &[window, paths] : {std::pair{"1", topology}, std::pair{"2", all}}) {
    for (const char *event : {"8000", "8004"}) {
      for (const std::u16string &path : paths) {
        const std::string line =
            std::string("event ") + window + " " + event + " 5 " + std::string(path.begin(), path.end());
        EXPECT_EQ(std::count(events.begin(), events.end(), line), 1) << line;
      }
    }
  }
  EXPECT_EQ(events.size(), 2 * (topology.size() + all.size()));
}

// The setup API's walk: a snapshot of one class, the size query, the
// structure sizes it insists on, the end of the list, and a destroyed list.
TEST_F(DeviceNotificationTest, TheSetupApiListsAClassesInterfaces) {
  const std::u16string filter = PlugAndFind(1);
  ASSERT_FALSE(filter.empty());
  const std::vector<std::u16string> expected = Topology();

  HDEVINFO list = SetupDiGetClassDevsW(&KSCATEGORY_TOPOLOGY, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(list, INVALID_HANDLE_VALUE);
  // The list is a snapshot: an unplug afterwards does not shorten it.
  ASSERT_TRUE(machine().UnplugTavra(1).Succeeded());

  SP_DEVICE_INTERFACE_DATA data{sizeof data, {}, 0, 0};
  std::vector<std::u16string> listed;
  DWORD index = 0;
  for (; SetupDiEnumDeviceInterfaces(list, nullptr, &KSCATEGORY_TOPOLOGY, index, &data); ++index) {
    EXPECT_EQ(std::memcmp(&data.InterfaceClassGuid, &KSCATEGORY_TOPOLOGY, sizeof(GUID)), 0);
    EXPECT_EQ(data.Flags, static_cast<DWORD>(SPINT_ACTIVE));
    DWORD size = 0;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(list, &data, nullptr, 0, &size, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> buffer(size);
    auto *detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buffer.data());
    SP_DEVINFO_DATA device{sizeof device, {}, 0, 0};
    for (DWORD wrongSize : {DWORD{6}, DWORD{size}}) {
      detail->cbSize = wrongSize;
      EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(list, &data, detail, size, nullptr, &device));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    }
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    device.cbSize = 28;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(list, &data, detail, size, nullptr, &device));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    device.cbSize = sizeof device;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(list, &data, detail, size - 2, nullptr, &device));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailW(list, &data, detail, size, nullptr, &device));
    EXPECT_EQ(size, 4 + (std::char_traits<char16_t>::length(detail->DevicePath) + 1) * 2);
    listed.push_back(detail->DevicePath);
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  EXPECT_EQ(listed, expected);
  EXPECT_NE(std::find(listed.begin(), listed.end(), filter), listed.end());

  // Another class than the list's has no members; a wrong cbSize is refused.
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(list, nullptr, &KSCATEGORY_AUDIO, 0, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  data.cbSize = 28;
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(list, nullptr, &KSCATEGORY_TOPOLOGY, 0, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));

  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(list));
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(list));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // With nothing plugged, the list is empty.
  list = SetupDiGetClassDevsW(&KSCATEGORY_TOPOLOGY, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(list, INVALID_HANDLE_VALUE);
  data.cbSize = sizeof data;
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(list, nullptr, &KSCATEGORY_TOPOLOGY, 0, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(list));
}

}  // namespace
