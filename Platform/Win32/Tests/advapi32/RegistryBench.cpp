// The cost of the daemon round trip: a registry value read and write from a
// client process of a machine, next to the same look-up in a local map.
#include <benchmark/benchmark.h>

#include <windows.h>
#include <win32/machine.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <machine/Machine.h>

#include "machine/TempFolder.h"

namespace {

const char16_t kKeyPath[] = u"Software\\ZARN\\Audio\\Drivers\\Bench";
const DWORD kValue = 48000;

// One machine for the run; the benchmark process is its client.
struct Machine {
  // Boots a machine in a fresh temporary folder, attaches this process as its client, creates the
  // bench key and sets SampleRate once. Any failing step aborts the whole run, since both registry
  // benchmarks need the key.
  Machine() {
    const std::string folder = machine::MakeTempFolder("tvr-");
    root = folder;
    std::string error;
    machine = machine::Machine::Boot(root, machine::Machine::Lifetime::OwnedByCaller, &error);
    // The || chain short-circuits: a failed boot skips attaching, and the key is created and
    // written only after the attach succeeded.
    if (!machine || !TavraAttachMachine(root.c_str()) ||
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0 ||
        RegSetValueExW(key, u"SampleRate", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&kValue), 4) != 0)
      std::abort();
  }
  // Teardown reverses setup: the key closes while the process is still attached, and the folder is
  // removed only after the machine object is released.
  ~Machine() {
    RegCloseKey(key);
    TavraDetachMachine();
    machine.reset();
    std::filesystem::remove_all(root);
  }
  std::string root;
  std::unique_ptr<machine::Machine> machine;
  HKEY key = nullptr;
};

HKEY BenchKey() {
  // A function-local static boots the machine on the first registry benchmark, and only once;
  // LocalMapLookup never calls this, so it runs without a machine.
  static Machine instance;
  return instance.key;
}

void LocalMapLookup(benchmark::State &state) {
  std::map<std::u16string, std::vector<uint8_t>> values;
  // Sixteen filler entries, ValueA through ValueP, give the map some depth, so find makes several
  // comparisons.
  for (int i = 0; i < 16; ++i) values[u"Value" + std::u16string(1, static_cast<char16_t>(u'A' + i))] = {1, 2, 3, 4};
  // These four bytes are 48000 (0xBB80) in little-endian order, the same number as kValue.
  values[u"SampleRate"] = {0x80, 0xBB, 0, 0};
  const std::u16string name = u"SampleRate";
  for (auto _ : state) {
    DWORD value = 0;
    auto found = values.find(name);
    // Copies the stored bytes into value as the registry read would; this relies on the entry
    // existing and holding four bytes.
    std::copy(found->second.begin(), found->second.end(), reinterpret_cast<uint8_t *>(&value));
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(LocalMapLookup);

void RegistryRead(benchmark::State &state) {
  HKEY key = BenchKey();
  for (auto _ : state) {
    DWORD value = 0, size = sizeof(value);
    if (RegQueryValueExW(key, u"SampleRate", nullptr, nullptr, reinterpret_cast<BYTE *>(&value), &size) != 0)
      state.SkipWithError("read failed");
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(RegistryRead);

void RegistryWrite(benchmark::State &state) {
  HKEY key = BenchKey();
  DWORD value = 0;
  for (auto _ : state) {
    // The data changes on every iteration, so each write stores a new value.
    ++value;
    if (RegSetValueExW(key, u"SampleRate", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), 4) != 0)
      state.SkipWithError("write failed");
  }
}
BENCHMARK(RegistryWrite);

}  // namespace
