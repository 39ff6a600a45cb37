/*
 * Gives each ASIO device test a prepared machine and tracks the driver objects it creates. SetUp
 * registers the package and installs its programs under kPackageFolder, then enters the COM
 * multithreaded apartment so the test can create drivers in process. Create records every driver
 * in m_unreleased, and Release or Disown removes it. TearDown releases whatever a test left over
 * before it closes the pipe and leaves COM. KsRequests and Threads read the machine's flight
 * recorder and object list, so tests can check what the driver sent.
 */
#include "AsioDeviceFixture.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "Layout/ApplyPackageRegistration.h"
#include "Protocol/ParamIds.h"
#include "SystemServices/RegistryKey.h"
#include "SystemServices/RegistryLayout.h"

namespace AsioTesting {

namespace {

const std::u16string kFolder = kPackageFolder;

}  // namespace

// The id keeps kDeviceIdText's length, because WriteDeviceInstance cuts its key names at fixed
// offsets.
std::u16string DeviceIdText(char16_t last) {
  std::u16string text = BrokerTesting::kDeviceIdText;
  text.back() = last;
  return text;
}

// The GUID is copied byte for byte into the rule's set.
machine::Machine::PropertyFault PropertyFault(const GUID &set, ULONG id, ULONG flags, uint32_t after, uint32_t times,
                                              NTSTATUS status, std::vector<uint8_t> answer) {
  machine::Machine::PropertyFault fault{};
  std::memcpy(fault.rule.set, &set, sizeof set);
  fault.rule.id = id;
  fault.rule.flags = flags;
  fault.rule.after = after;
  fault.rule.times = times;
  fault.rule.status = status;
  fault.answer = std::move(answer);
  return fault;
}

// Nothing is installed if the base fixture failed fatally. The registration must succeed before
// any program is placed in the folder.
void AsioDeviceFixture::SetUp() {
  ControlFilterFixture::SetUp();
  if (HasFatalFailure()) return;
  std::string failure;
  ASSERT_TRUE(Setupor::ApplyPackageRegistration(kFolder, failure)) << failure;
  InstallProgram("Lowlat.dll", kFolder + u"\\Lowlat.dll");
  InstallProgram("x64/Lowlat.dll", kFolder + u"\\x64\\Lowlat.dll");
  InstallProgram("Hostlat.dll", kFolder + u"\\Hostlat.dll");
  InstallProgram("Parmlink.dll", kFolder + u"\\Parmlink.dll");
  InstallProgram("x64/Parmlink.dll", kFolder + u"\\x64\\Parmlink.dll");
  InstallProgram("Brokerd", kFolder + u"\\Brokerd.exe");
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
}

// Drivers are released while COM is still initialised; CoUninitialize comes after them.
void AsioDeviceFixture::TearDown() {
  ReleaseUnreleased();
  m_pipe.Close();
  CoUninitialize();
  ControlFilterFixture::TearDown();
}

std::u16string AsioDeviceFixture::Arrive(uint32_t port, const std::u16string &idText) {
  std::u16string path = PlugAndFind(port);
  WriteDeviceInstance(idText, path);
  return path;
}

void AsioDeviceFixture::WriteDeviceInstance(const std::u16string &idText, const std::u16string &lastPath) {
  // The key path uses characters 8 to 39 and 40 to 71 of idText as two key names. substr throws
  // std::out_of_range if idText has fewer than 40 characters.
  const std::u16string keyPath = std::u16string(VN::RegistryLayout::kDriverKeyPath) + u"\\" + idText.substr(8, 32) +
                                 u"\\" + VN::RegistryLayout::kInstancesKey + u"\\" + idText.substr(40, 32);
  auto key = VN::LRegistryKey::New(VN::RegistryLayout::kDriversRoot, VN::StringW(keyPath.c_str()), false);
  VN::VariantEx path;
  path.SetFromWide(lastPath.c_str());
  ASSERT_GE(key->SetValue(VN::StringW(u"LastPath"), path), 0);
  ASSERT_GE(key->SetValue(VN::StringW(u"Initialized"), VN::Variant(true)), 0);
  auto attached = key->CreateSubKey(VN::StringW(VN::RegistryLayout::kAttachedKey));
  ASSERT_TRUE(attached);
  ASSERT_GE(attached->SetValue(VN::StringW(u""), VN::Variant(true)), 0);
}

// The Get and the wait for its answer make a round trip to the broker. The notifications collected
// by then are dropped, so the test sees only what arrives after joining.
void AsioDeviceFixture::JoinBroker(BrokerTesting::BrokerPipeClient &pipe, const std::u16string &idText) {
  Start(u"\"" + kFolder + u"\\Brokerd.exe\" DeviceID=\"" + idText + u"\"");
  ASSERT_TRUE(pipe.Connect(VN::StringW(idText.c_str())));
  VN::VariantEx record;
  ASSERT_TRUE(pipe.Get(ParamIdAttachSync, record));
  ASSERT_TRUE(pipe.WaitForId(ParamIdAttachSync));
  pipe.TakeNotifications();
}

// classId is also passed as the interface id.
IASIO *AsioDeviceFixture::Create(const GUID &classId) {
  IASIO *driver = nullptr;
  EXPECT_EQ(CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, classId, reinterpret_cast<void **>(&driver)),
            S_OK);
  if (driver) m_unreleased.push_back(driver);
  return driver;
}

// On a refused init, Release sets driver to null through its reference, so the caller gets null.
IASIO *AsioDeviceFixture::CreateInitialised() {
  IASIO *driver = Create(VN::RegistryLayout::kPackageGuid);
  if (driver && driver->init(nullptr) != ASIOTrue) {
    ADD_FAILURE() << "init refused: " << ErrorText(driver);
    Release(driver);
  }
  return driver;
}

// A null driver is allowed. Erasing it before Release keeps TearDown from releasing it a second
// time. The last reference must go, so that CoFreeUnusedLibraries can unload its module.
void AsioDeviceFixture::Release(IASIO *&driver) {
  if (driver) {
    std::erase(m_unreleased, driver);
    EXPECT_EQ(driver->Release(), 0u);
  }
  driver = nullptr;
  CoFreeUnusedLibraries();
}

void AsioDeviceFixture::Disown(IASIO *driver) { std::erase(m_unreleased, driver); }

// Unlike Release, this checks no reference counts, because a failed test may hold any number.
void AsioDeviceFixture::ReleaseUnreleased() {
  if (m_unreleased.empty()) return;
  for (IASIO *driver : m_unreleased) driver->Release();
  m_unreleased.clear();
  CoFreeUnusedLibraries();
}

// "ks property 0x002F0003 by <pid> on <file>: {55A8C0F3-...} id <id> flags 0x<flags>"
std::vector<KsRequestLine> AsioDeviceFixture::KsRequests(uint32_t processId) {
  std::vector<KsRequestLine> lines;
  std::istringstream dump(machine().FlightRecorder());
  bool inIrps = false;
  for (std::string line; std::getline(dump, line);) {
    // A line starting with "== " begins a new section; only lines inside "== irps" are considered.
    if (line.rfind("== ", 0) == 0) inIrps = line == "== irps";
    size_t at = line.find("ks property ");
    if (!inIrps || at == std::string::npos) continue;
    KsRequestLine request{};
    char file[32] = {};
    unsigned code = 0;
    // The line must yield all six fields and name processId. Only the first group of the set GUID
    // is kept, and code is read but discarded.
    if (std::sscanf(line.c_str() + at, "ks property 0x%X by %u on %31[^:]: {%X-%*X-%*X-...} id %u flags 0x%X", &code,
                    &request.processId, file, &request.setData1, &request.id, &request.flags) != 6 ||
        request.processId != processId)
      continue;
    request.file = file;
    lines.push_back(request);
  }
  return lines;
}

long AsioDeviceFixture::Threads() {
  auto objects = machine().Objects();
  return std::count_if(objects.begin(), objects.end(),
                       [](const machine::ObjectInfo &o) { return o.type == machine::ObjectType::Thread; });
}

// The zeroed buffer makes the text empty if the driver writes nothing.
std::string AsioDeviceFixture::ErrorText(IASIO *driver) {
  char text[128] = {};
  driver->getErrorMessage(text);
  return text;
}

}  // namespace AsioTesting
