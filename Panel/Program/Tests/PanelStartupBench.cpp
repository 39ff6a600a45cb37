// The panel's start-up: from the program's start (the machine's Run) to its
// first paint, seen as the daemon's picture of its main window showing the
// skin's face. Before its window the panel's start-up connects its engine
// through the client library, which starts the broker, which attaches to a
// plugged Tavra's control filter; each iteration starts with no broker
// running. Beside it in the same run: a plain windowed program (PaintProbe,
// FillRect in WM_PAINT) and the framework's test program, each from its
// start to its first paint, and a second panel start that hands over to
// the running one, to its exit.
#include <benchmark/benchmark.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <machine/BenchMachine.h>
#include <machine/Machine.h>
#include <machine/MachineTest.h>
#include <machine/WaitUntil.h>
#include <machine/WindowedProgram.h>

#include "FrameworkTestProgram.h"
#include "Layout/ApplyPackageRegistration.h"
#include "Layout/PackageLayout.h"
#include "SystemServices/RegistryKey.h"
#include "SystemServices/RegistryLayout.h"
#include "Utilities/Storage/VariantEx.h"

namespace {

using namespace VN::RegistryLayout;

constexpr char16_t kFolder[] = u"C:\\Tavra";
constexpr char16_t kPanel[] = u"\"C:\\Tavra\\Panel.exe\"";
constexpr char16_t kPaintProbe[] = u"\"C:\\Tools\\PaintProbe.exe\" 40 60 c02040";
constexpr char16_t kMainWindowClass[] = u"{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}_ControlPanel";
constexpr char16_t kPackageReference[] = u"\\{17FE4DD0-18C0-4125-A44F-AF0473E2AC8B}";
// The instance the client library lists (its device id's two halves name
// the device-type and instance keys).
constexpr char16_t kDeviceIdText[] = u"DeviceID010203043F8C0000D7C30000DECAFBAD00112233445566778899AABBCCDDEEFF";
// The skins' colour at the window's centre (the sample-rate combo box's face).
constexpr uint32_t kSkinFace = 0x17212C;
constexpr uint32_t kProbeFill = 0xC02040;

[[noreturn]] void Fail(int line) {
  std::fprintf(stderr, "PanelStartupBench: the set-up failed at line %d\n", line);
  std::abort();
}

bool SetValue(const std::u16string &path, const WCHAR *name, const VN::Variant &value) {
  return VN::LRegistryKey::New(kDriversRoot, VN::StringW(path.c_str()), false)->SetValue(VN::StringW(name), value) >= 0;
}

bool SetText(const std::u16string &path, const WCHAR *name, const std::u16string &text) {
  VN::VariantEx value;
  value.SetFromWide(text.c_str());
  return SetValue(path, name, value);
}

struct PanelMachine : machine::BenchMachine {
  PanelMachine() {
    const std::u16string folder = kFolder;
    Install("Panel", folder + u"\\" + Setupor::kControlPanelFileName);
    Install("IniFileManager.dll", folder + u"\\" + Setupor::kIniLibraryFileName);
    Install("Parmlink.dll", folder + u"\\" + Setupor::kLibraryFileName);
    Install("Brokerd", folder + u"\\" + Setupor::kBrokerFileName);
    Install("PaintProbe", u"C:\\Tools\\PaintProbe.exe");
    Install("FrameworkTestProgram", frameworkprogram::kProgram);
    std::string failure;
    Require(Setupor::ApplyPackageRegistration(folder, failure), failure.c_str());
    if (!machine().PlugTavra(1).Succeeded()) Fail(__LINE__);
    // The instance as the service leaves it: LastPath the control filter,
    // Initialized, Attached.
    std::u16string filter;
    machine::WaitUntil([&] {
      for (const std::u16string &path : machine().DeviceInterfaces())
        if (path.size() > std::char_traits<char16_t>::length(kPackageReference) &&
            path.ends_with(kPackageReference))
          filter = path;
      return !filter.empty();
    });
    const std::u16string id = kDeviceIdText;
    const std::u16string instance =
        std::u16string(kDriverKeyPath) + u"\\" + id.substr(8, 32) + u"\\" + kInstancesKey + u"\\" + id.substr(40, 32);
    if (filter.empty() || !SetText(instance, u"LastPath", filter) || !SetValue(instance, u"Initialized", VN::Variant(true)))
      Fail(__LINE__);
    auto attached = VN::LRegistryKey::New(kDriversRoot, VN::StringW(instance.c_str()), false)
                        ->CreateSubKey(VN::StringW(kAttachedKey));
    if (!attached || attached->SetValue(VN::StringW(u""), VN::Variant(true)) < 0) Fail(__LINE__);
  }

  bool BrokerRunning() {
    for (const machine::ProcessInfo &process : machine().Processes())
      if (process.running && process.commandLine.find(u"Brokerd.exe") != std::u16string::npos) return true;
    return false;
  }

  // Ends a program and waits for its end, and for its broker's.
  void End(uint32_t processId) {
    machine().Terminate(processId, 1);
    machine().WaitForExit(processId, machine::kWaitBound);
    if (!machine::WaitUntil([&] { return !BrokerRunning(); })) Fail(__LINE__);
  }
};

PanelMachine &Bench() {
  static PanelMachine bench;
  return bench;
}

void StartToFirstPaint(benchmark::State &state, const std::u16string &commandLine, const machine::PaintCheck &painted,
                       const std::u16string &windowClass) {
  PanelMachine &bench = Bench();
  for (auto _ : state) {
    std::string why;
    std::optional<machine::PaintedWindow> shown =
        machine::StartUntilPainted(bench.machine(), commandLine, painted, windowClass, &why);
    state.PauseTiming();
    if (!shown) {
      state.SkipWithError(why.c_str());
      break;
    }
    bench.End(shown->processId);
    state.ResumeTiming();
  }
}

void BM_PanelStartToFirstPaint(benchmark::State &state) {
  StartToFirstPaint(state, kPanel, machine::CentreIs(kSkinFace), kMainWindowClass);
}
BENCHMARK(BM_PanelStartToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_PlainProgramStartToFirstPaint(benchmark::State &state) {
  StartToFirstPaint(state, kPaintProbe, machine::CentreIs(kProbeFill), u"");
}
BENCHMARK(BM_PlainProgramStartToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The framework's test program: the UI kit's application over the class
// library, with one main window and no engine.
void BM_FrameworkTestProgramStartToFirstPaint(benchmark::State &state) {
  StartToFirstPaint(state, u"\"" + std::u16string(frameworkprogram::kProgram) + u"\"",
                    frameworkprogram::FirstPaintIsWhole, frameworkprogram::kWindowClass);
}
BENCHMARK(BM_FrameworkTestProgramStartToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// A second start while a panel runs: to its exit (-1) after handing over.
void BM_PanelSecondStartHandOver(benchmark::State &state) {
  PanelMachine &bench = Bench();
  std::string why;
  std::optional<machine::PaintedWindow> first =
      machine::StartUntilPainted(bench.machine(), kPanel, machine::CentreIs(kSkinFace), kMainWindowClass, &why);
  if (!first) {
    state.SkipWithError(why.c_str());
    return;
  }
  for (auto _ : state) {
    std::optional<uint32_t> second = bench.machine().Run(kPanel);
    std::optional<uint32_t> code = second ? bench.machine().WaitForExit(*second, machine::kWaitBound) : std::nullopt;
    if (code != 0xFFFFFFFFu) {
      state.SkipWithError("the second start did not end with -1");
      break;
    }
  }
  bench.End(first->processId);
}
BENCHMARK(BM_PanelSecondStartHandOver)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
