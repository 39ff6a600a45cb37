// The demo's client of the broker: loads the client library through the
// ZADI_Parmlink binding from the package folder the registry names (as the
// control panel does), lists the devices, connects to the first one's
// broker (the library starts it unless it runs already: the device monitor
// service starts one for a plugged Tavra), reads a few parameters, sets the buffer size, shows
// the notifications that reach its callback, disconnects and releases.
//   ParmlinkTour rate HZ   with a Tavra attached: waits for the device to be
//       ready, then sets the sample rate instead and waits for the broker's
//       notification that the device now runs at it.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Binding/ZADI_Parmlink.h"
#include "DemoInstallation.h"
#include "Layout/PackageLayout.h"
#include "ObjectBase/Mutex.h"
#include "Protocol/DeviceIdText.h"
#include "Protocol/ParamIds.h"
#include "SystemServices/RegistryLayout.h"
#include "Utilities/Storage/VariantEx.h"
#include "ValueText.h"

namespace {

// How long the tour waits for the notification of its own set, and then for
// any further notifications, before it disconnects.
constexpr ULONGLONG kSetEchoWaitMs = 3000;
// How long a rate tour waits for the attached device to become ready.
constexpr ULONGLONG kReadyWaitMs = 10000;
constexpr DWORD kQuietWaitMs = 300;
constexpr int kDemoBufferSize = 512;

// What the callback received, kept for the report (the callback runs on the
// library's reader thread and must not call the library).
class Notifications {
 public:
  static void Callback(void *context, const ZADI_DeviceID *, int paramId, const VN::Variant *value) {
    auto *self = static_cast<Notifications *>(context);
    VN::CriticalSectionLock lock(self->m_mutex);
    self->m_received.emplace_back(paramId, Demo::ValueText(*value));
  }

  bool Has(int paramId) {
    VN::CriticalSectionLock lock(m_mutex);
    for (const auto &received : m_received)
      if (received.first == paramId) return true;
    return false;
  }

  bool Has(int paramId, const std::string &text) {
    VN::CriticalSectionLock lock(m_mutex);
    for (const auto &[id, value] : m_received)
      if (id == paramId && value == text) return true;
    return false;
  }

  std::vector<std::pair<int, std::string>> Take() {
    VN::CriticalSectionLock lock(m_mutex);
    return std::move(m_received);
  }

 private:
  VN::Mutex m_mutex;
  std::vector<std::pair<int, std::string>> m_received;
};

struct NamedParam {
  int id;
  const char *name;
};

constexpr NamedParam kShownParams[] = {
    {ParamIdConnectionToken, "connection token"},  {ParamIdDriverVersion, "driver version"},
    {ParamIdFirmwareVersion, "firmware version"},  {ParamIdSampleRate, "sample rate"},
    {ParamIdClockLock, "clock lock"},
    {ParamIdBufferSizeRange, "buffer size range"}, {ParamIdBufferSize, "buffer size"},
};

const char *ParamName(int paramId) {
  if (paramId == ParamIdAttachedState) return "attached state";
  for (const NamedParam &param : kShownParams)
    if (param.id == paramId) return param.name;
  return "parameter";
}

std::string Narrow(const VN::StringW &text) { return text.ToNarrow().GetChars(); }

std::string DeviceIdText(const ZADI_DeviceID &id) {
  return Narrow(FormatDeviceIdText(std::span<const BYTE, kDeviceIdSize>(id.bytes, kDeviceIdSize)));
}

// The library's path as the panel finds it: the package folder the installer
// wrote into the driver key, then the library's file name.
bool LibraryPath(VN::StringW &path) {
  VN::VariantEx folder;
  if (Demo::DriverKey()->QueryValue(VN::StringW(VN::RegistryLayout::kSoftwarePathValue), folder) < 0) return false;
  path = folder.ToString() + VN::StringW(u"\\") + VN::StringW(Setupor::kLibraryFileName);
  return true;
}

// Polls (the callback must not call the library) until `done` or the limit.
template <class Done>
bool WaitFor(Done done, ULONGLONG limitMs) {
  const ULONGLONG start = GetTickCount64();
  while (!done()) {
    if (GetTickCount64() - start >= limitMs) return false;
    Sleep(10);
  }
  return true;
}

void ReadParams(ZADI_Parmlink &link, bool attached) {
  std::printf("Values the broker serves (%s):\n",
              attached ? "read from the device's driver" : "no device attached: stored values or empty");
  for (const NamedParam &param : kShownParams) {
    VN::Variant value;
    const int result = link.GetParamValue(param.id, value);
    std::printf("  %-18s (id %4d): %s\n", param.name, param.id,
                result >= 0 ? Demo::ValueText(value).c_str() : ("not read, result " + std::to_string(result)).c_str());
  }
}

void SetBufferSize(ZADI_Parmlink &link, Notifications &notifications) {
  VN::Variant size;
  size.SetInt32(kDemoBufferSize);
  std::printf("Setting the buffer size to %d: result %d\n", kDemoBufferSize,
              link.SetParamValue(ParamIdBufferSize, size));
  WaitFor([&] { return notifications.Has(ParamIdBufferSize, std::to_string(kDemoBufferSize)); }, kSetEchoWaitMs);
  Sleep(kQuietWaitMs);
  VN::Variant read;
  link.GetParamValue(ParamIdBufferSize, read);
  std::printf("  the buffer size reads back as %s\n", Demo::ValueText(read).c_str());
}

// The device's rate: the broker sends it to the driver, which switches the
// device's clock, and tells every client the new rate and buffer limits.
bool SetSampleRate(ZADI_Parmlink &link, Notifications &notifications, double hertz) {
  VN::Variant rate;
  rate.SetDouble(hertz);
  const std::string text = Demo::ValueText(rate);
  std::printf("Setting the sample rate to %s Hz: result %d\n", text.c_str(), link.SetParamValue(ParamIdSampleRate, rate));
  const bool notified = WaitFor([&] { return notifications.Has(ParamIdSampleRate, text); }, kSetEchoWaitMs);
  std::printf("  %s\n", notified ? "the broker notified the new rate" : "no notification of the new rate came");
  Sleep(kQuietWaitMs);
  VN::Variant read;
  link.GetParamValue(ParamIdSampleRate, read);
  std::printf("  the sample rate reads back as %s\n", Demo::ValueText(read).c_str());
  return notified;
}

void PrintNotifications(Notifications &notifications) {
  std::printf("Notifications the callback received:\n");
  const auto received = notifications.Take();
  if (received.empty()) std::printf("  (none)\n");
  for (const auto &[id, value] : received) std::printf("  %-18s (id %4d): %s\n", ParamName(id), id, value.c_str());
}

// `rate`: 0 for the buffer-size tour without a device.
int Tour(ZADI_Parmlink &link, double rate) {
  VN::Variant devices;
  const int found = link.FindDevices(devices);
  size_t size = 0;
  const void *bytes = devices.GetData(&size);
  const size_t count = found == 0 && bytes ? size / sizeof(ZADI_DeviceID) : 0;
  std::printf("ZADI_FindDevices: result %d, %zu device(s)\n", found, count);
  std::vector<ZADI_DeviceID> ids(count);
  if (count) std::memcpy(ids.data(), bytes, count * sizeof(ZADI_DeviceID));
  for (const ZADI_DeviceID &id : ids) std::printf("  %s\n", DeviceIdText(id).c_str());
  if (ids.empty()) return 1;

  Notifications notifications;
  const int connected = link.ConnectDevice(&ids[0], Notifications::Callback, &notifications);
  std::printf("ZADI_ConnectDevice: result %d (%s)\n", connected,
              connected == ZADI_OK            ? "attached"
              : connected == ZADI_NotAttached ? "connected, device not attached"
                                              : "failed");
  if (connected < 0) return 1;
  std::printf("IsDeviceConnected: %s\n\n", link.IsDeviceConnected() ? "yes" : "no");
  bool ready = true;
  if (rate > 0) {
    // Not attached yet: the broker is still attaching; its device-ready
    // sequence ends with the clock lock (id 7).
    ready = connected == ZADI_OK || WaitFor([&] { return notifications.Has(ParamIdClockLock); }, kReadyWaitMs);
    std::printf("The device is %s\n\n", ready ? "ready" : "not ready");
  }
  ReadParams(link, rate > 0);
  std::printf("\n");
  bool done = ready;
  if (rate > 0 && ready) {
    done = SetSampleRate(link, notifications, rate);
  } else if (rate <= 0) {
    SetBufferSize(link, notifications);
  }
  std::printf("\n");
  PrintNotifications(notifications);
  std::printf("\nZADI_DisconnectDevice: result %d\n", link.DisconnectDevice());
  return done ? 0 : 1;
}

// The rate argument of a rate tour: whole hertz.
double RateArgument(const WCHAR *text) {
  double rate = 0;
  for (; *text >= u'0' && *text <= u'9' && rate < 1e6; ++text) rate = rate * 10 + (*text - u'0');
  return *text == 0 ? rate : 0;
}

}  // namespace

int wmain(int argc, WCHAR **argv) {
  double rate = 0;
  if (argc == 3 && std::u16string(argv[1]) == u"rate") rate = RateArgument(argv[2]);
  if (argc != 1 && rate <= 0) {
    std::printf("Usage: ParmlinkTour [rate HZ]\n");
    return 2;
  }
  VN::StringW path;
  if (!LibraryPath(path)) {
    std::printf("The driver key names no package folder: install the package first (Setupor.exe).\n");
    return 1;
  }
  int result = 1;
  {
    ZADI_Parmlink link(path.GetChars());
    std::printf("Loaded %s through ZADI_Parmlink: %s\n", Narrow(path).c_str(), link.IsLoaded() ? "yes" : "no");
    if (link.IsLoaded()) result = Tour(link, rate);
  }
  std::printf("Released the library (ZADI_ReleaseAll, unload).\n");
  std::fflush(stdout);
  return result;
}
