// The ASIO driver's device queries on the real driver and a simulated Tavra,
// next to the raw kernel-streaming requests they are made of, measured in
// the same run on a control-filter handle of this process: getSampleRate
// (RATE_STATUS, SAMPLE_RATE_AT and SAMPLE_RATE) next to those three
// DeviceIoControl round trips, getChannelInfo (one channel-name read) next to that one round
// trip. The benchmark is the 32-bit host; the machine holds the installed
// package, the broker the driver connects to and the plugged Tavra.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <AsioInterface.h>
#include <ksmedia.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <machine/BenchMachine.h>

#include "KsPropertyRequest.h"
#include "Layout/ApplyPackageRegistration.h"
#include "PrivatePropertySets.h"
#include "SystemServices/IdBytesHex.h"
#include "SystemServices/RegistryKey.h"
#include "SystemServices/RegistryLayout.h"

namespace {

// Folder the bench machine maps the package's three binaries into, and the folder that
// ApplyPackageRegistration is given.
constexpr char16_t kFolder[] = u"C:\\Program Files\\Tavra";
// Suffix that picks the Tavra's topology interface from the machine's list: a path is taken only
// if it is longer than this and ends with it, and of several matches the last one listed wins.
constexpr char16_t kPackageReference[] = u"\\{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}";
// One instance key: device type and instance, as the service names them.
constexpr char16_t kDeviceTypeKey[] = u"010203043F8C0000D7C30000DECAFBAD";
constexpr char16_t kInstanceKey[] = u"00112233445566778899AABBCCDDEEFF";

// Builds the machine once and plugs the Tavra on port 1, finds its interface, registers the
// package, and writes the instance key (last path, initialised, attached). It then creates and
// initialises the driver through COM and opens the filter for raw requests. A failing step returns
// early and leaves the driver or the filter unset, so Ready() is false and every benchmark skips.
struct Host {
  Host() {
    const std::u16string folder = kFolder;
    bench = std::make_unique<machine::BenchMachine>(std::vector<std::pair<std::string, std::u16string>>{
        {TAVRA_LOWLAT_PATH, folder + u"\\Lowlat.dll"},
        {TAVRA_PARMLINK_PATH, folder + u"\\Parmlink.dll"},
        {TAVRA_BROKERD_PATH, folder + u"\\Brokerd.exe"}});
    // Without a plugged device no interface can be found, so nothing further is set up.
    if (!bench->machine().PlugTavra(1).Succeeded()) return;
    const size_t length = std::char_traits<char16_t>::length(kPackageReference);
    std::u16string path;
    for (const std::u16string &found : bench->machine().DeviceInterfaces(&KSCATEGORY_TOPOLOGY))
      if (found.size() > length && found.compare(found.size() - length, length, kPackageReference) == 0) path = found;
    std::string failure;
    // An empty path means no topology interface matched the package suffix.
    if (path.empty() || !Setupor::ApplyPackageRegistration(kFolder, failure)) return;
    auto driverKey = VN::LRegistryKey::New(VN::RegistryLayout::kDriversRoot, VN::RegistryLayout::kDriverKeyPath, false);
    auto instance = driverKey->CreateSubKey(VN::StringW(kDeviceTypeKey))
                        ->CreateSubKey(VN::StringW(VN::RegistryLayout::kInstancesKey))
                        ->CreateSubKey(VN::StringW(kInstanceKey));
    VN::VariantEx lastPath;
    lastPath.SetFromWide(path.c_str());
    // The instance key records the interface path found above.
    instance->SetValue(VN::StringW(u"LastPath"), lastPath);
    instance->SetValue(VN::StringW(u"Initialized"), VN::Variant(true));
    instance->CreateSubKey(VN::StringW(VN::RegistryLayout::kAttachedKey))->SetValue(VN::StringW(u""), VN::Variant(true));
    // Multithreaded apartment for the in-process driver, paired with the destructor's
    // CoUninitialize.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const GUID &id = VN::RegistryLayout::kPackageGuid;
    // The package GUID serves as both class id and interface id; init is given no window handle.
    if (CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, id, reinterpret_cast<void **>(&driver)) != S_OK ||
        driver->init(nullptr) != ASIOTrue)
      return;
    // Opened with no sharing; the raw benchmarks send their property requests on this handle.
    filter = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  ~Host() {
    if (filter != INVALID_HANDLE_VALUE) CloseHandle(filter);
    if (driver) driver->Release();
    CoUninitialize();
  }
  // Both are needed, because each pair of benchmarks compares a driver call with the raw requests
  // on the filter.
  bool Ready() const { return driver && filter != INVALID_HANDLE_VALUE; }

  std::unique_ptr<machine::BenchMachine> bench;
  IASIO *driver = nullptr;
  HANDLE filter = INVALID_HANDLE_VALUE;
};

// The function-local static builds the machine on the first benchmark that runs, shares it with
// all four and destroys it at exit.
Host &TheHost() {
  static Host host;
  return host;
}

// Times one getSampleRate per iteration; a refusal ends the benchmark with an error instead of
// timing a failing path.
void AsioGetSampleRate(benchmark::State &state) {
  Host &host = TheHost();
  if (!host.Ready()) return state.SkipWithError("no driver");
  ASIOSampleRate rate = 0;
  for (auto _ : state)
    if (host.driver->getSampleRate(&rate) != ASE_OK) return state.SkipWithError("refused");
}

// The three requests getSampleRate is measured against, in order: the rate status supplies the
// current index, that index selects the entry SAMPLE_RATE_AT reads, and then the running rate is
// read. Any refusal ends the run.
void RawRateReads(benchmark::State &state) {
  Host &host = TheHost();
  if (!host.Ready()) return state.SkipWithError("no driver");
  for (auto _ : state) {
    RateStatus status{};
    SampleRateAt at{};
    ULONG running = 0;
    if (!KsPropertyRequest(host.filter, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_RATE_STATUS,
                           KSPROPERTY_TYPE_GET, &status, sizeof status) ||
        !KsPropertyRequest(host.filter, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE_AT,
                           KSPROPERTY_TYPE_GET, &at, sizeof at, static_cast<LONG>(status.currentIndex)) ||
        !KsPropertyRequest(host.filter, KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE,
                           KSPROPERTY_TYPE_GET, &running, sizeof running))
      return state.SkipWithError("refused");
  }
}

// Channel 4's input info, set up fresh each iteration, against the single name read for the same
// channel below.
void AsioGetChannelInfo(benchmark::State &state) {
  Host &host = TheHost();
  if (!host.Ready()) return state.SkipWithError("no driver");
  for (auto _ : state) {
    ASIOChannelInfo info{};
    info.channel = 4;
    info.isInput = ASIOTrue;
    if (host.driver->getChannelInfo(&info) != ASE_OK) return state.SkipWithError("refused");
  }
}

void RawChannelNameRead(benchmark::State &state) {
  Host &host = TheHost();
  if (!host.Ready()) return state.SkipWithError("no driver");
  for (auto _ : state) {
    ChannelName name{};
    // The trailing 4 passes the channel index along with the request, matching the driver query
    // above.
    if (!KsPropertyRequest(host.filter, KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_INPUT_CHANNEL_NAME,
                           KSPROPERTY_TYPE_GET, &name, sizeof name, 4))
      return state.SkipWithError("refused");
  }
}

// Each raw benchmark is registered just before the driver call it is compared with, all reported
// in microseconds.
BENCHMARK(RawRateReads)->Unit(benchmark::kMicrosecond);
BENCHMARK(AsioGetSampleRate)->Unit(benchmark::kMicrosecond);
BENCHMARK(RawChannelNameRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(AsioGetChannelInfo)->Unit(benchmark::kMicrosecond);

}  // namespace
