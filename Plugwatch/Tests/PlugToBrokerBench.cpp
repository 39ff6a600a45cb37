// Plug to broker start: from the plugged Tavra's start (the PnP manager's
// START_DEVICE, in which the driver publishes its control filter) to the
// service's start of the broker, both stamped by the machine's flight
// recorder; it spans the notification's delivery to the service, the
// instance key's registry work, the trust check and the process creation.
// Beside it in the same run, the parts that can be measured alone from this
// process: the trust check of the same file (WinVerifyTrust) and a raw
// CreateProcessW of the same program. The broker is the command-line probe,
// which exits at once. And the rebinding road in the same machine: a Tavra
// plugged bound to the USB audio class driver, with a user at the console,
// from its audio interface's arrival to the broker started for the rebound
// device, in its parts (the service's decision, the elevated launch of the
// rebinding tool, the tool's install sequence, the restart with the
// package's driver, the attach and broker start).
#include <benchmark/benchmark.h>

#include <softpub.h>
#include <windows.h>
#include <wintrust.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <machine/BenchMachine.h>
#include <machine/KernelMessages.h>
#include <machine/WaitUntil.h>

#include "Layout/ApplyPackageRegistration.h"
#include "Layout/PackageLayout.h"
#include "SystemServices/RegistryKey.h"
#include "SystemServices/RegistryLayout.h"
#include "Utilities/Storage/VariantEx.h"

namespace {

using namespace VN::RegistryLayout;

constexpr const char16_t *kServiceName = Setupor::kServiceName;
// The package as its installation leaves it, in the service's folder; the
// command-line probe in the broker's place.
const std::u16string kFolder = u"C:\\Program Files (x86)\\Zarn\\Tavra";
const std::u16string kBroker = kFolder + u"\\" + Setupor::kBrokerFileName;
const std::u16string kTool = kFolder + u"\\" + Setupor::kRebinderFileName;

struct PlugMachine : machine::BenchMachine {
  PlugMachine() {
    const std::u16string service = kFolder + u"\\" + Setupor::kServiceFileName;
    Install("Plugwatch", service);
    Install("CommandLineProbe", kBroker);
    Install("Rebinder", kTool);
    Install("Tavra.inf", kFolder + u"\\" + Setupor::kInfFileName);
    Require(machine().AddTrust(kBroker).empty() && machine().AddTrust(kTool).empty() && machine().LogonSession(1),
            "the trust and the logon");
    // The installation's registration: the broker, the rebinding tool in
    // the 64-bit view, the audio function listed for the rebinding.
    std::string failure;
    Require(Setupor::ApplyPackageRegistration(kFolder, failure), failure.c_str());
    Require(machine().CreateService(kServiceName, u"\"" + service + u"\"", SERVICE_DEMAND_START) == 0,
            "the service's creation");
    StartService(kServiceName);
  }
};

PlugMachine &Bench() {
  static PlugMachine instance;
  return instance;
}

size_t BrokerStarts(const std::string &root) {
  std::ifstream log(root + "/Logs/launches.log");
  size_t count = 0;
  for (std::string line; std::getline(log, line);)
    if (line.rfind("start ", 0) == 0 && line.find("Brokerd.exe") != std::string::npos) ++count;
  return count;
}

// The flight recorder's whole dump (the reply keeps only its tail).
std::string RecorderDump(PlugMachine &bench) {
  bench.machine().FlightRecorder();
  std::stringstream whole;
  whole << std::ifstream(bench.root() + "/Logs/flight-recorder.txt").rdbuf();
  return whole.str();
}

// The stamp (seconds since boot) of the last recorder line holding `text`.
double LastStamp(const std::string &dump, const std::string &text) {
  size_t at = dump.rfind(text);
  if (at == std::string::npos) return -1;
  size_t lineStart = dump.rfind('\n', at);
  return std::strtod(dump.c_str() + (lineStart == std::string::npos ? 0 : lineStart + 1), nullptr);
}

bool Attached() {
  auto key = VN::LRegistryKey::New(
      kDriversRoot,
      VN::StringW(kDriverKeyPath) + VN::StringW(u"\\010203043F8C0000D7C30000DECAFBAD\\Instances\\"
                                                u"00000000000000000000000000000001\\Attached"),
      false);
  VN::VariantEx value;
  return key->QueryValue(VN::StringW(), value) == 0 && value.GetBool();
}

void PlugToBrokerStart(benchmark::State &state) {
  PlugMachine &bench = Bench();
  for (auto _ : state) {
    const size_t before = BrokerStarts(bench.root());
    if (!bench.machine().PlugTavra(1).Succeeded() ||
        !machine::WaitUntil([&] { return BrokerStarts(bench.root()) > before; })) {
      state.SkipWithError("no broker start");
      break;
    }
    const std::string dump = RecorderDump(bench);
    const double started = LastStamp(dump, "Brokerd.exe\n"), plugged = LastStamp(dump, "pnp port 1 START_DEVICE");
    state.SetIterationTime(started - plugged);
    if (!bench.machine().UnplugTavra(1).Succeeded() || !machine::WaitUntil([] { return !Attached(); })) {
      state.SkipWithError("the unplug did not detach");
      break;
    }
  }
}
BENCHMARK(PlugToBrokerStart)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The stamps of the rebinding road's steps, in order: the class driver's
// audio interface published, the service's decision (its "Replacing class
// driver" event), the tool's launch, the device bound to the package's
// service, the package driver's START_DEVICE, the broker's launch.
void ClassDriverPlugToBrokerStart(benchmark::State &state) {
  PlugMachine &bench = Bench();
  const char *const steps[] = {"port 1 bound to the audio class driver",
                               "event Tavra Plugwatch: Replacing class driver",
                               "Rebinder.exe\" /vid:",
                               "port 1 bound to TavraStream",
                               "pnp port 1 START_DEVICE",
                               "Brokerd.exe\n"};
  const char *const parts[] = {"decision_ms", "launch_ms", "install_ms", "restart_ms", "attach_ms"};
  double sums[5] = {};
  machine::TavraVariant classDriver;
  classDriver.binding = machine::TavraBinding::ClassDriver;
  for (auto _ : state) {
    const size_t before = BrokerStarts(bench.root());
    if (!bench.machine().PlugTavra(1, classDriver).Succeeded() ||
        !machine::WaitUntil([&] { return BrokerStarts(bench.root()) > before; })) {
      state.SkipWithError("no broker start");
      break;
    }
    const std::string dump = RecorderDump(bench);
    double stamps[6];
    for (int i = 0; i < 6; ++i) stamps[i] = LastStamp(dump, steps[i]);
    for (int i = 0; i < 5; ++i) sums[i] += stamps[i + 1] - stamps[i];
    state.SetIterationTime(stamps[5] - stamps[0]);
    if (!bench.machine().UnplugTavra(1).Succeeded() || !machine::WaitUntil([] { return !Attached(); })) {
      state.SkipWithError("the unplug did not detach");
      break;
    }
  }
  for (int i = 0; i < 5; ++i)
    state.counters[parts[i]] = benchmark::Counter(sums[i] * 1e3, benchmark::Counter::kAvgIterations);
}
BENCHMARK(ClassDriverPlugToBrokerStart)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void TrustCheckOfTheBroker(benchmark::State &state) {
  Bench();
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  for (auto _ : state) {
    WINTRUST_FILE_INFO file{sizeof file, kBroker.c_str(), nullptr, nullptr};
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    if (WinVerifyTrust(nullptr, &action, &data) != 0) state.SkipWithError("not trusted");
  }
}
BENCHMARK(TrustCheckOfTheBroker)->Unit(benchmark::kMillisecond);

void RawCreateProcessOfTheBroker(benchmark::State &state) {
  Bench();
  for (auto _ : state) {
    std::u16string line = u"\"" + kBroker + u"\" DeviceID=\"bench\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(kBroker.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      state.SkipWithError("no start");
      break;
    }
    state.PauseTiming();
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    state.ResumeTiming();
  }
}
BENCHMARK(RawCreateProcessOfTheBroker)->Unit(benchmark::kMillisecond);

}  // namespace
