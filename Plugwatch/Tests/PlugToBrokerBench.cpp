// Plug to broker start: from the plugged Tavra's start (the PnP manager's
// START_DEVICE, in which the driver publishes its control filter) to the
// service's start of the broker, both stamped by the machine's flight
// recorder; it spans the notification's delivery to the service, the
// instance key's registry work, the trust check and the process creation.
// Beside it in the same run, the parts that can be measured alone from this
// process: the trust check of the same file (WinVerifyTrust) and a raw
// CreateProcessW of the same program. The broker is the command-line probe,
// which exits at once.
#include <benchmark/benchmark.h>

#include <softpub.h>
#include <windows.h>
#include <win32/machine.h>
#include <wintrust.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <machine/Machine.h>
#include <machine/WaitUntil.h>

#include "SystemServices/RegistryKey.h"
#include "SystemServices/RegistryLayout.h"
#include "Utilities/Storage/VariantEx.h"

namespace {

using namespace VN::RegistryLayout;

constexpr char16_t kServiceName[] = u"TavraPlugwatch";
constexpr char16_t kFolder[] = u"C:\\Program Files (x86)\\Zarn\\Tavra";
constexpr char16_t kBroker[] = u"C:\\Program Files (x86)\\Zarn\\Tavra\\Brokerd.exe";

std::string ProgramFolder() { return std::filesystem::canonical("/proc/self/exe").parent_path().string(); }

struct BenchMachine {
  BenchMachine() {
    char pattern[] = "/tmp/tvp-XXXXXX";
    root = mkdtemp(pattern);
    std::string error;
    machine = machine::Machine::Boot(root, machine::Machine::Lifetime::OwnedByCaller, &error);
    const std::u16string service = std::u16string(kFolder) + u"\\Plugwatch.exe";
    if (!machine || !TavraAttachMachine(root.c_str()) || !machine->Install(ProgramFolder() + "/Plugwatch", service) ||
        !machine->Install(ProgramFolder() + "/CommandLineProbe", kBroker) || machine->AddTrust(kBroker) != "")
      std::abort();
    VN::VariantEx folder, broker;
    folder.SetFromWide(kFolder);
    broker.SetFromWide(u"Brokerd.exe");
    auto driverKey = VN::LRegistryKey::New(kDriversRoot, VN::StringW(kDriverKeyPath), false);
    if (driverKey->SetValue(VN::StringW(kSoftwarePathValue), folder) != 0 ||
        driverKey->SetValue(VN::StringW(kBrokerdValue), broker) != 0 ||
        machine->CreateService(kServiceName, u"\"" + service + u"\"", SERVICE_DEMAND_START) != 0 ||
        machine->StartService(kServiceName) != 0 || !machine::WaitUntil([&] {
          auto status = machine->QueryService(kServiceName);
          return status && status->state == SERVICE_RUNNING;
        }))
      std::abort();
  }
  ~BenchMachine() {
    TavraDetachMachine();
    machine.reset();
    std::filesystem::remove_all(root);
  }
  std::string root;
  std::unique_ptr<machine::Machine> machine;
};

BenchMachine &Bench() {
  static BenchMachine instance;
  return instance;
}

size_t BrokerStarts(const std::string &root) {
  std::ifstream log(root + "/Logs/launches.log");
  size_t count = 0;
  for (std::string line; std::getline(log, line);)
    if (line.rfind("start ", 0) == 0 && line.find("Brokerd.exe") != std::string::npos) ++count;
  return count;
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
  BenchMachine &bench = Bench();
  for (auto _ : state) {
    const size_t before = BrokerStarts(bench.root);
    if (!bench.machine->PlugTavra(1).Succeeded() ||
        !machine::WaitUntil([&] { return BrokerStarts(bench.root) > before; })) {
      state.SkipWithError("no broker start");
      break;
    }
    // The reply keeps the dump's tail; the whole dump is in Logs/.
    bench.machine->FlightRecorder();
    std::stringstream whole;
    whole << std::ifstream(bench.root + "/Logs/flight-recorder.txt").rdbuf();
    const std::string dump = whole.str();
    const double started = LastStamp(dump, "Brokerd.exe\n"), plugged = LastStamp(dump, "pnp port 1 START_DEVICE");
    state.SetIterationTime(started - plugged);
    if (!bench.machine->UnplugTavra(1).Succeeded() || !machine::WaitUntil([] { return !Attached(); })) {
      state.SkipWithError("the unplug did not detach");
      break;
    }
  }
}
BENCHMARK(PlugToBrokerStart)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void TrustCheckOfTheBroker(benchmark::State &state) {
  Bench();
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  for (auto _ : state) {
    WINTRUST_FILE_INFO file{sizeof file, kBroker, nullptr, nullptr};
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
    std::u16string line = u"\"" + std::u16string(kBroker) + u"\" DeviceID=\"bench\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(kBroker, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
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
