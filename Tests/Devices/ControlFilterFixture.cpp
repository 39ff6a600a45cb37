/*
 * Installs the test programs, the service, the INF candidate lists and the harness into the
 * machine, and wraps the kernel-streaming property and event IOCTLs on an open filter handle. A
 * plugged Tavra's control filter is found by comparing the package-tagged topology interfaces
 * before and after the plug. The kernel-state helpers read the daemon's report through
 * machine::WaitUntil, so they allow for work that ends later on the daemon's threads.
 */
#include "ControlFilterFixture.h"

#include <winioctl.h>

#include <ksmedia.h>

#include <algorithm>
#include <sstream>

#include "KsRequests.h"
#include "Layout/ApplyPackageRegistration.h"
#include "Layout/PackageLayout.h"
#include "PrivatePropertySets.h"
#include "SystemServices/RegistryLayout.h"

namespace {

// Suffix that ControlFilters matches against each topology interface path; it includes the
// separating backslash.
constexpr char16_t kPackageReference[] = u"\\{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}";

// Widens the decimal digits byte by byte, which works because every digit is ASCII: 480 gives
// u"480".
std::u16string Count(int frames) {
  std::string digits = std::to_string(frames);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

void ControlFilterFixture::SetUp() {
  ProgramFixture::SetUp();
  // A fatal failure in the base setup leaves no machine to install into, so the client install is
  // skipped.
  if (HasFatalFailure()) return;
  InstallProgram("ControlFilterClient", kClient);
}

namespace {

// Writes a REG_SZ value under the driver key, or under one of its subkeys when subKey is not
// empty, in the 32-bit registry view.
void SetDriverKeyText(const std::u16string &subKey, const std::u16string &name, const std::u16string &text) {
  const std::u16string path =
      subKey.empty() ? std::u16string(VN::RegistryLayout::kDriverKeyPath) : VN::RegistryLayout::kDriverKeyPath + (u"\\" + subKey);
  HKEY key = nullptr;
  // If the key cannot be created, ASSERT_EQ returns from this helper, and no value is written.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  // The byte count includes the terminating null: "abc" gives (3 + 1) * 2 = 8 bytes.
  EXPECT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

}  // namespace

void ControlFilterFixture::InstallService() {
  // The service binary is placed in kServiceFolder before the package registration is applied for
  // that folder.
  const std::u16string program = std::u16string(kServiceFolder) + u"\\" + Setupor::kServiceFileName;
  InstallProgram("Plugwatch", program);
  InstallProgram("CommandLineProbe", kBroker);
  std::string failure;
  ASSERT_TRUE(Setupor::ApplyPackageRegistration(kServiceFolder, failure)) << failure;
  // AddTrust reports failure as a non-empty message; an empty string means success.
  ASSERT_EQ(machine().AddTrust(kBroker), "");
  // The image path is quoted because kServiceFolder contains spaces, so the command line must not
  // be split at "Program Files".
  ASSERT_EQ(machine().CreateService(kServiceName, u"\"" + program + u"\"", SERVICE_DEMAND_START), 0u);
}

void ControlFilterFixture::InstallPackageInf(const std::u16string &infPath, const std::vector<std::u16string> &replaceIds,
                                             const std::vector<std::u16string> &notBoundIds) {
  InstallProgram("Tavra.inf", infPath);
  for (const std::u16string &id : replaceIds) ListCandidate(VN::RegistryLayout::kRebinderCandidatesKey, id, infPath);
  for (const std::u16string &id : notBoundIds) ListCandidate(VN::RegistryLayout::kDriverNotBoundCandidatesKey, id, infPath);
}

void ControlFilterFixture::ListCandidate(const char16_t *listKey, const std::u16string &id,
                                         const std::u16string &infPath) {
  SetDriverKeyText(listKey, id, infPath);
}

void ControlFilterFixture::InstallHarness() { InstallProgram("KsHarness", kHarness); }

PROCESS_INFORMATION ControlFilterFixture::StartHarness(const std::u16string &options) {
  std::u16string paths;
  // Each interface path is added with a leading space and in quotes: paths A and B give options
  // followed by ` "A" "B"`.
  for (const std::u16string &path : machine().DeviceInterfaces()) paths += u" \"" + path + u"\"";
  return Start(u"\"" + std::u16string(kHarness) + u"\" " + options + paths);
}

PROCESS_INFORMATION ControlFilterFixture::StartRecorder(const std::u16string &format, int frames) {
  return StartHarness(u"--category capture --name \"Zarn Tavra Stereo In 1-2\" " + format +
                      u" --record C:\\in.raw --report C:\\in.txt --frames " + Count(frames));
}

PROCESS_INFORMATION ControlFilterFixture::StartPlayer(const std::u16string &format, int frames) {
  return StartHarness(u"--category render --name \"Zarn Tavra Stereo Out 1-2\" " + format +
                      u" --play ramp --report C:\\out.txt --frames " + Count(frames));
}

void ControlFilterFixture::ExpectStreamsEndedByRemoval(PROCESS_INFORMATION &player, PROCESS_INFORMATION &recorder) {
  // Each exit code is checked against the report that process wrote, and that report is printed
  // when the check fails.
  EXPECT_EQ(Finish(player), 7u) << ReadHostFile(root() + "/drive_c/out.txt");
  EXPECT_EQ(Finish(recorder), 7u) << ReadHostFile(root() + "/drive_c/in.txt");
  for (const char *report : {"/drive_c/out.txt", "/drive_c/in.txt"}) {
    const std::string text = ReadHostFile(root() + report);
    // Either status line passes, and each must end with a newline, so a status code that only
    // begins the same way is not accepted.
    EXPECT_TRUE(text.find("removed 0xC000009D\n") != std::string::npos ||
                text.find("removed 0xC0000120\n") != std::string::npos)
        << text;
  }
}

std::vector<std::u16string> ControlFilterFixture::ControlFilters() {
  std::vector<std::u16string> found;
  const size_t length = std::char_traits<char16_t>::length(kPackageReference);
  // Requiring a size greater than the suffix keeps compare in range and rejects a path that is
  // only the suffix.
  for (const std::u16string &path : machine().DeviceInterfaces(&KSCATEGORY_TOPOLOGY))
    if (path.size() > length && path.compare(path.size() - length, length, kPackageReference) == 0)
      found.push_back(path);
  return found;
}

std::u16string ControlFilterFixture::PlugAndFind(uint32_t port) {
  // The snapshot is taken before the plug, so the single new path identifies this port's filter
  // even while other Tavras are present.
  std::vector<std::u16string> before = ControlFilters();
  EXPECT_TRUE(machine().PlugTavra(port).Succeeded()) << "port " << port;
  std::vector<std::u16string> after = ControlFilters();
  // EXPECT rather than ASSERT is used here, so a failed plug still reaches the return and yields
  // an empty path, which callers test.
  EXPECT_EQ(after.size(), before.size() + 1) << "port " << port;
  for (const std::u16string &path : after)
    if (std::find(before.begin(), before.end(), path) == before.end()) return path;
  return {};
}

HANDLE ControlFilterFixture::Open(const std::u16string &path) {
  // Flags 0 opens for synchronous I/O, so the DeviceIoControl wrappers below block until the
  // driver completes each request.
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool ControlFilterFixture::ComponentId(HANDLE filter, KSCOMPONENTID &id) {
  KSPROPERTY property = KsGetRequest(KSPROPSETID_General, KSPROPERTY_GENERAL_COMPONENTID);
  DWORD returned = 0;
  // A call that succeeds but returns fewer bytes than a full KSCOMPONENTID still counts as a
  // failure.
  return DeviceIoControl(filter, IOCTL_KS_PROPERTY, &property, sizeof property, &id, sizeof id, &returned,
                         nullptr) &&
         returned == sizeof id;
}

DWORD ControlFilterFixture::Versions(HANDLE filter) {
  KSPROPERTY request = KsGetRequest(KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_VERSIONS);
  DeviceVersions answer{};
  DWORD returned = 0;
  // The error is cleared first, so a stale value from an earlier call cannot be returned for this
  // request.
  SetLastError(0);
  return DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof request, &answer, sizeof answer, &returned,
                         nullptr)
             ? 0
             : GetLastError();
}

bool ControlFilterFixture::Enable(HANDLE filter, const GUID &set, ULONG id, HANDLE event, KSEVENTDATA &data,
                                  DWORD dataLength) {
  KSEVENT request = KsEnableRequest(set, id, event, data);
  DWORD returned = 0;
  // The caller's KSEVENTDATA is the output buffer, so Disable must later be given this same
  // object; a dataLength shorter than the struct lets tests check that the driver refuses it.
  return DeviceIoControl(filter, IOCTL_KS_ENABLE_EVENT, &request, sizeof request, &data, dataLength, &returned,
                         nullptr);
}

bool ControlFilterFixture::Disable(HANDLE filter, KSEVENTDATA &data) {
  DWORD returned = 0;
  return DeviceIoControl(filter, IOCTL_KS_DISABLE_EVENT, &data, sizeof data, nullptr, 0, &returned, nullptr);
}

PROCESS_INFORMATION ControlFilterFixture::StartClient(const std::u16string &arguments) {
  return Start(u"\"" + std::u16string(kClient) + u"\" " + arguments);
}

long ControlFilterFixture::OpenInstances() {
  auto state = machine().Kernel();
  // Returns -1 when the daemon gives no kernel state, and 0 when it has no PcNw line, so callers
  // can tell the two cases apart.
  if (!state) return -1;
  std::istringstream text(state->text);
  for (std::string line; std::getline(text, line);)
    if (line.rfind("pool PcNw ", 0) == 0) return std::stol(line.substr(10));
  return 0;
}

bool ControlFilterFixture::OpenInstancesAre(long count) {
  return machine::WaitUntil([&] { return OpenInstances() == count; });
}

bool ControlFilterFixture::KernelIdleAndClean() {
  return machine::WaitUntil([&] {
    auto state = machine().Kernel();
    // A missing state counts as not yet clean, so the wait continues rather than passing.
    return state && state->tavras == 0 && !state->driverLoaded && state->poolBlocks == 0 &&
           state->verifierReports == 0;
  });
}
