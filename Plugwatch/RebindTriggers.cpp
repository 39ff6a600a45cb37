/*
 * Loads the two rebind candidate lists from the registry and matches arriving audio and USB device
 * interface paths against them. It checks the bound driver through the setup API, then starts the
 * rebinding tool elevated in the console session. ReadCandidateLists must run before arrivals are
 * handled; until then both lists are empty and nothing matches.
 */
#include "RebindTriggers.h"

#include <ksmedia.h>
#include <usbiodef.h>

#include <algorithm>
#include <vector>

#include "ConsoleLaunch.h"
#include "DevicePath.h"
#include "Plugwatch.h"
#include "PresentInterfaces.h"
#include "ProgramLaunch.h"
#include "RegistryHelpers.h"
#include "SystemServices/RegistryLayout.h"
#include "Utilities/Storage/PathFunctions.h"

namespace Plugwatch {

namespace {

using namespace VN::RegistryLayout;

constexpr char16_t kAudioClassDriver[] = u"usbaudio";
constexpr char16_t kCompositeParentDriver[] = u"usbccgp";

// Lower-cases ASCII letters only, so lowered ids compare with lowered paths; every other character
// keeps its case.
std::u16string Lower(std::u16string text) {
  for (char16_t &c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return text;
}

// A hardware id such as "usb\vid_1234&pid_5678" becomes "usb#vid_1234&pid_5678", the form it takes
// inside an interface path.
std::u16string Slashes(std::u16string text) {
  std::replace(text.begin(), text.end(), u'\\', u'#');
  return text;
}

// Each named text value of the key becomes an (id, INF path) pair; a key whose value names can't
// be listed gives an empty list.
std::vector<RebindCandidate> ReadCandidates(const WCHAR *keyName, bool pathForm) {
  auto key = VN::LRegistryKey::New(kDriversRoot, VN::StringW(kDriverKeyPath) + u"\\" + keyName, false);
  VN::StringArrayW names;
  std::vector<RebindCandidate> candidates;
  if (key->GetValueNames(names) < 0) return candidates;
  for (LONG i = 0; i < names.GetCount(); ++i) {
    const VN::StringW &name = *names.GetAt(i);
    VN::StringW infPath;
    HRESULT result = 0;
    // The empty name is the key's default value; it is tested first and never read.
    if (name.GetChars()[0] == u'\0' || !ReadText(key, name, infPath, result)) continue;
    const std::u16string id = Lower(name.GetChars());
    candidates.push_back({pathForm ? Slashes(id) : id, infPath.GetChars()});
  }
  return candidates;
}

bool HasServiceName(const GUID &category, const std::u16string &path, const char16_t *service) {
  std::u16string name;
  return GetDeviceServiceName(category, path, name) == 0 && name == service;
}

}  // namespace

void RebindTriggers::ReadCandidateLists() {
  replace_ = ReadCandidates(kRebinderCandidatesKey, true);
  notBound_ = ReadCandidates(kDriverNotBoundCandidatesKey, false);
}

void RebindTriggers::OnAudioInterfaceArrival(Plugwatch &service, const std::u16string &path) {
  const std::u16string lower = Lower(path);
  auto candidate = std::find_if(replace_.begin(), replace_.end(),
                                [&](const RebindCandidate &c) { return lower.find(c.id) != std::u16string::npos; });
  if (candidate == replace_.end()) return;
  // The cheap text test comes first; the setup API walk in HasServiceName runs only for paths
  // holding "\global".
  if (lower.find(u"\\global") == std::u16string::npos || !HasServiceName(KSCATEGORY_AUDIO, path, kAudioClassDriver))
    return;
  const UsbIds ids = ParseVidPidFromPath(path);
  service.LogInfo(u"Replacing class driver for Vid: 0x%08X Pid: 0x%08X using INF %s\n", ids.vendorId, ids.productId,
                  candidate->infPath.c_str());
  std::u16string tool;
  if (!RebinderPath(service, tool)) return;
  // The ids go in decimal on the command line, unlike the hex in the event above. std::to_string
  // gives narrow text, widened char by char, since it holds only ASCII digits and '-'.
  const std::string numbers = "/vid:" + std::to_string(ids.vendorId) + " /pid:" + std::to_string(ids.productId);
  Launch(service, tool,
         u"\"" + tool + u"\" " + std::u16string(numbers.begin(), numbers.end()) + u" /infpath:\"" + candidate->infPath +
             u"\"");
}

void RebindTriggers::OnUsbDeviceArrival(Plugwatch &service, const std::u16string &path) {
  const std::u16string lower = Lower(path);
  for (const RebindCandidate &candidate : notBound_) {
    // Cuts the interface suffix, so "usb\vid_1234&pid_5678&mi_01" becomes "usb#vid_1234&pid_5678",
    // the composite parent's form. An id without "&mi_" stays whole, because find gives npos and
    // substr then takes everything.
    const std::u16string device = Slashes(candidate.id.substr(0, candidate.id.find(u"&mi_")));
    // There is no break: several candidates of one device each start the tool with their own full
    // id.
    if (lower.find(device) != std::u16string::npos &&
        HasServiceName(GUID_DEVINTERFACE_USB_DEVICE, path, kCompositeParentDriver))
      LaunchRebinderDriverNotBound(service, candidate.id, candidate.infPath);
  }
}

void RebindTriggers::LaunchRebinderDriverNotBound(Plugwatch &service, const std::u16string &id,
                                                  const std::u16string &infPath) {
  std::u16string tool;
  if (!RebinderPath(service, tool)) return;
  Launch(service, tool,
         u"\"" + tool + u"\" /hardwareid:\"" + id + u"\" " + u" /infpath:\"" + infPath + u"\" /drivernotbound");
}

bool RebindTriggers::RebinderPath(Plugwatch &service, std::u16string &path) {
  VN::StringW configured;
  // The view follows WOW64, so a 32-bit service reads the 64-bit tool's path; a missing value or
  // one that is not text gives the error event.
  if (GetAppPathFromRegistry(IsRunningUnderWow64(service), VN::StringW(kRebinderAppValue), configured) != 0) {
    service.LogEvent(EVENTLOG_ERROR_TYPE, u"Error: couldn't find rebinder app registry key");
    return false;
  }
  // The path is set before the existence test so that the event below can name a missing file.
  path = configured.GetChars();
  if (VN::FileExists(configured)) return true;
  service.LogInfo(u"Rebinder does not exist (%s)", path.c_str());
  return false;
}

void RebindTriggers::Launch(Plugwatch &service, const std::u16string &path, const std::u16string &commandLine) {
  LaunchAppInActiveConsoleSessionElevated(service, path.c_str(), commandLine.c_str());
}

// Walks the present interfaces of the class until one path matches, then reads that device's
// SPDRP_SERVICE. A match whose property can't be read returns false, so the walk goes on to later
// interfaces.
HRESULT GetDeviceServiceName(const GUID &category, const std::u16string &path, std::u16string &name) {
  bool found = false;
  ForEachPresentInterface(category, [&](const std::u16string &interfacePath, HDEVINFO list, SP_DEVINFO_DATA &device) {
    if (!PathsEqualIgnoringCase(interfacePath, path)) return false;
    DWORD size = 0;
    // This first call only measures: with no buffer it fails and sets size to the bytes needed.
    SetupDiGetDeviceRegistryPropertyW(list, &device, SPDRP_SERVICE, nullptr, nullptr, 0, &size);
    // One extra WCHAR of zeros keeps the copy terminated even when the stored string lacks its own
    // NUL.
    std::vector<BYTE> buffer(size + sizeof(WCHAR));
    if (size == 0 ||
        !SetupDiGetDeviceRegistryPropertyW(list, &device, SPDRP_SERVICE, nullptr, buffer.data(), size, nullptr))
      return false;
    name = reinterpret_cast<const char16_t *>(buffer.data());
    found = true;
    return true;
  });
  return found ? 0 : E_FAIL;
}

}  // namespace Plugwatch
