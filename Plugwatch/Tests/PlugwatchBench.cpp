// The service's costs next to what they are built on, in one run: a
// ControlService round trip to the running Plugwatch.exe (user code 128; its
// device work does nothing yet) next to a registry read's round trip, and
// the settings restore of a backup with 255 instance keys next to a plain
// CopyTree of the same tree.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <string>

#include <machine/BenchMachine.h>

#include "SettingsBackup.h"
#include "SystemServices/RegistryKey.h"
#include "SystemServices/RegistryLayout.h"

namespace {

using namespace VN::RegistryLayout;

constexpr char16_t kServiceName[] = u"TavraPlugwatch";
constexpr char16_t kProgram[] = u"C:\\Program Files (x86)\\Zarn\\Tavra\\Plugwatch.exe";
constexpr int kInstances = 255;

// One machine for the run, with the service running; this process is its client.
struct ServiceMachine : machine::BenchMachine {
  ServiceMachine() {
    Install("Plugwatch", kProgram);
    Require(machine().CreateService(kServiceName, u"\"" + std::u16string(kProgram) + u"\"", SERVICE_DEMAND_START) == 0,
            "the service's creation");
    StartService(kServiceName);
  }
};

void EnsureMachine() { static ServiceMachine instance; }

void ControlServiceRoundTrip(benchmark::State &state) {
  EnsureMachine();
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = manager ? OpenServiceW(manager, kServiceName, SERVICE_USER_DEFINED_CONTROL) : nullptr;
  if (!service) state.SkipWithError("the service does not open");
  for (auto _ : state) {
    SERVICE_STATUS status{};
    if (!ControlService(service, 128, &status)) state.SkipWithError("control failed");
    benchmark::DoNotOptimize(status);
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}
BENCHMARK(ControlServiceRoundTrip);

void RegistryReadRoundTrip(benchmark::State &state) {
  EnsureMachine();
  HKEY key = nullptr;
  const DWORD rate = 48000;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Bench", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                      nullptr) != 0 ||
      RegSetValueExW(key, u"SampleRate", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&rate), 4) != 0)
    state.SkipWithError("no key");
  for (auto _ : state) {
    DWORD value = 0, size = sizeof(value);
    if (RegQueryValueExW(key, u"SampleRate", nullptr, nullptr, reinterpret_cast<BYTE *>(&value), &size) != 0)
      state.SkipWithError("read failed");
    benchmark::DoNotOptimize(value);
  }
  RegCloseKey(key);
}
BENCHMARK(RegistryReadRoundTrip);

VN::StringW Join(const VN::StringW &a, const VN::StringW &b) { return a + VN::StringW(u"\\") + b; }

VN::StringW BackupInstances() {
  return Join(Join(Join(VN::StringW(kDriversPath), VN::StringW(kSettingsBackupKey)), VN::StringW(kDeviceTypeKeyName)),
              VN::StringW(kInstancesKey));
}

// A backup's Instances tree: 255 instance keys with their usual values.
void WriteBackup() {
  for (int i = 1; i <= kInstances; ++i) {
    char16_t name[33];
    for (int d = 0; d < 32; ++d) name[d] = u"0123456789ABCDEF"[(d >= 30 ? (i >> (4 * (31 - d))) : 0) & 15];
    name[32] = 0;
    auto key = VN::LRegistryKey::New(kDriversRoot, Join(BackupInstances(), VN::StringW(name)), false);
    VN::Variant path;
    path.SetString("\\\\?\\usb#vid_8c3f&pid_c3d7");
    key->SetValue(VN::StringW(kLastPathValue), path);
    key->SetValue(VN::StringW(kInitializedValue), VN::Variant(true));
    key->SetValue(VN::StringW(u"Param00000"), VN::Variant(i));
    key->CreateSubKey(VN::StringW(kAttachedKey))->SetValue(VN::StringW(), VN::Variant(false));
  }
}

// The driver key goes between runs, so that every restore creates its keys.
void RemoveDriverKey() {
  VN::LRegistryKey::New(kDriversRoot, VN::StringW(kDriversPath), false)->DeleteSubKey(VN::StringW(kPackageGuidText));
}

void RestoreOf255Instances(benchmark::State &state) {
  EnsureMachine();
  for (auto _ : state) {
    state.PauseTiming();
    RemoveDriverKey();
    WriteBackup();
    state.ResumeTiming();
    if (Plugwatch::RestoreSettingsBackup([](const VN::StringW &) {}) != 0) state.SkipWithError("restore failed");
  }
}
BENCHMARK(RestoreOf255Instances)->Iterations(5)->Unit(benchmark::kMillisecond);

void CopyTreeOf255Instances(benchmark::State &state) {
  EnsureMachine();
  const VN::StringW target = Join(Join(VN::StringW(kDriverKeyPath), VN::StringW(kDeviceTypeKeyName)),
                                  VN::StringW(kInstancesKey));
  for (auto _ : state) {
    state.PauseTiming();
    RemoveDriverKey();
    WriteBackup();
    auto source = VN::LRegistryKey::New(kDriversRoot, BackupInstances(), false);
    auto destination = VN::LRegistryKey::New(kDriversRoot, target, false);
    state.ResumeTiming();
    if (VN::LRegistryKey::CopyTree(source, destination) != 0) state.SkipWithError("copy failed");
  }
}
BENCHMARK(CopyTreeOf255Instances)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
