// The road's latency, from a client's ZADI_SetParamValue of the sample rate
// (id 5) to the set's return, to the client's notification of the new rate
// and to the device's SET, on the real driver with a simulated Tavra and,
// in the same run, on the broker tests' scripted filter (the
// BrokerFilterDevice module). One broker serves both: the instance's
// LastPath is switched between the two filters with a detach and an attach,
// as the device monitor service would. Each iteration sets the other of
// 48000 and 96000 Hz; the manual time is the notification's latency. A
// client's set is a message without a reply: ZADI_SetParamValue returns once
// it is written, before the broker has sent anything to the filter.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <ksmedia.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <optional>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <machine/BenchMachine.h>

#include "Binding/ZADI_Parmlink.h"
#include "Protocol/ParamIds.h"
#include "Support/BrokerFixture.h"
#include "Support/RemoteFilter.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace BrokerTesting;

constexpr char16_t kLibraryPath[] = u"C:\\Tavra\\Parmlink.dll";
constexpr char16_t kPackageReference[] = u"\\{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}";
constexpr uint32_t kPort = 1;

// The sample rates notified to the client, with their arrival times.
class RateJournal {
 public:
  static void Callback(void *context, const ZADI_DeviceID *, int id, const VN::Variant *value) {
    auto *self = static_cast<RateJournal *>(context);
    std::lock_guard lock(self->m_mutex);
    if (id == ParamIdSampleRate) self->m_rate = {value->GetDouble(), Clock::now()};
    if (id == ParamIdClockLock) ++self->m_ready;
    self->m_changed.notify_all();
  }
  // When the rate was notified, or nothing within 10 s.
  std::optional<Clock::time_point> WaitForRate(double rate) {
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_rate.first == rate; })) return {};
    return m_rate.second;
  }
  int Ready() {
    std::lock_guard lock(m_mutex);
    return m_ready;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::pair<double, Clock::time_point> m_rate{0, {}};
  int m_ready = 0;
};

struct Road {
  Road() {
    setenv("TAVRA_KERNEL_MODULES", TAVRA_BROKER_FILTER_DEVICE_PATH, 1);
    bench = std::make_unique<machine::BenchMachine>(std::vector<std::pair<std::string, std::u16string>>{
        {TAVRA_BROKERD_PATH, u"C:\\Tavra\\Brokerd.exe"}, {TAVRA_PARMLINK_PATH, kLibraryPath}});
    unsetenv("TAVRA_KERNEL_MODULES");
    auto scripts = bench->machine().DeviceInterfaces(&kFilterDeviceCategory);
    if (scripts.size() != 1 || !remote.Open(scripts[0]) || !bench->machine().PlugTavra(kPort).Succeeded()) return;
    scriptPath = scripts[0];
    const size_t length = std::char_traits<char16_t>::length(kPackageReference);
    for (const std::u16string &path : bench->machine().DeviceInterfaces(&KSCATEGORY_TOPOLOGY))
      if (path.size() > length && path.compare(path.size() - length, length, kPackageReference) == 0)
        driverPath = path;
    InstanceRegistry::WriteDriverKey();
    InstanceRegistry::WriteInstance(false, true, scriptPath);
    link = std::make_unique<ZADI_Parmlink>(kLibraryPath);
    VN::Variant ids;
    if (driverPath.empty() || link->FindDevices(ids) != 0) return;
    size_t size = 0;
    const void *bytes = ids.GetData(&size);
    if (size != sizeof id) return;
    std::memcpy(&id, bytes, sizeof id);
    connected = link->ConnectDevice(&id, RateJournal::Callback, &journal) >= 0;
  }
  ~Road() {
    if (link && connected) link->DisconnectDevice();
    link.reset();
  }
  // The broker detaches (each sequence, ready or gone, ends with the clock
  // lock) and attaches to the filter at `path`.
  bool AttachTo(const std::u16string &path) {
    if (!connected) return false;
    if (attached && !Toggle(false)) return false;
    VN::VariantEx lastPath;
    lastPath.SetFromWide(path.c_str());
    InstanceRegistry::WriteValue(u"LastPath", lastPath);
    return attached = Toggle(true);
  }
  bool Toggle(bool on) {
    const int sequences = journal.Ready();
    InstanceRegistry::SetAttached(on);
    const auto limit = Clock::now() + std::chrono::seconds(10);
    while (journal.Ready() == sequences)
      if (Clock::now() > limit) return false;
    return true;
  }
  // The SAMPLE_RATE SETs the filter has seen so far.
  int DeviceSets(bool driver) {
    int sets = 0;
    if (driver) {
      for (const auto &r : bench->machine().TavraControlLog(kPort).value_or(std::vector<machine::TavraControlRecord>{}))
        sets += r.setup[0] == 0x21 && r.setup[1] == 0x01 && r.setup[3] == 0x01 && r.setup[5] == 0x81;
    } else {
      for (const FilterWrite &write : remote.Writes())
        sets += !write.usb && write.property == KSPROPERTY_DEVICESETTINGS_SAMPLE_RATE;
    }
    return sets;
  }

  std::unique_ptr<machine::BenchMachine> bench;
  RemoteFilter remote;
  std::u16string scriptPath, driverPath;
  std::unique_ptr<ZADI_Parmlink> link;
  ZADI_DeviceID id{};
  RateJournal journal;
  bool connected = false;
  bool attached = false;
};

Road &TheRoad() {
  static Road road;
  return road;
}

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void RateChange(benchmark::State &state, bool driver) {
  Road &road = TheRoad();
  if (!road.connected) return state.SkipWithError("the client did not connect");
  if (!road.AttachTo(driver ? road.driverPath : road.scriptPath)) return state.SkipWithError("no attach");
  double returned = 0, device = 0;
  // Each iteration sets the rate not in force (the benchmark calls this
  // function several times, and an attach applies the stored rate).
  VN::Variant current;
  if (road.link->GetParamValue(ParamIdSampleRate, current) < 0) return state.SkipWithError("no rate");
  double rate = current.GetDouble();
  for (auto _ : state) {
    rate = rate == 48000 ? 96000 : 48000;
    if (driver) road.bench->machine().ControlTavra(kPort, machine::TavraAction::ClearControlLog);
    if (!driver) road.remote.ClearWrites();
    VN::Variant value;
    value.SetDouble(rate);
    const Clock::time_point start = Clock::now();
    if (road.link->SetParamValue(ParamIdSampleRate, value) < 0) return state.SkipWithError("set refused");
    const Clock::time_point set = Clock::now();
    auto notified = road.journal.WaitForRate(rate);
    if (!notified) return state.SkipWithError("no notification");
    // The device's SET is polled: each look is one request to the daemon.
    Clock::time_point seen = Clock::now();
    while (road.DeviceSets(driver) == 0) {
      seen = Clock::now();
      if (seen - start > std::chrono::seconds(10)) return state.SkipWithError("no SET at the device");
    }
    state.SetIterationTime(std::chrono::duration<double>(*notified - start).count());
    returned += Micros(set - start);
    device += Micros(seen - start);
  }
  state.counters["set_returned_us"] = benchmark::Counter(returned, benchmark::Counter::kAvgIterations);
  state.counters["device_set_us"] = benchmark::Counter(device, benchmark::Counter::kAvgIterations);
}

void RateChangeThroughTheDriver(benchmark::State &state) { RateChange(state, true); }
void RateChangeThroughTheScriptedFilter(benchmark::State &state) { RateChange(state, false); }

BENCHMARK(RateChangeThroughTheScriptedFilter)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(RateChangeThroughTheDriver)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
