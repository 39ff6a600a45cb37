// Start-up of the framework test program in a booted machine, from process
// start to its whole first paint as the daemon photographs it (the factory
// loading the skin, start-up, the main window with its renderer, the root
// control, the first paint), next to the same of PaintProbe, a plain
// Windows program whose one window FillRect paints. Each program is then
// closed (not timed): the framework program by its close box, the probe by
// a click into its window.
#include <benchmark/benchmark.h>

#include <string>

#include <machine/BenchMachine.h>
#include <machine/WindowedProgram.h>

#include "FrameworkTestProgram.h"

namespace {

constexpr const char16_t *kPaintProbe = u"C:\\Tools\\PaintProbe.exe";
constexpr uint32_t kProbeMarker = 0x10E070;  // PaintProbe's marker at (20,30) of its window

machine::BenchMachine &Machine() {
  static machine::BenchMachine machine({{TAVRA_FRAMEWORK_PROGRAM_PATH, frameworkprogram::kProgram},
                                        {TAVRA_PAINT_PROBE_PATH, kPaintProbe}});
  return machine;
}

void StartToFirstPaint(benchmark::State &state, const std::u16string &commandLine, const machine::PaintCheck &painted,
                       bool closeBox) {
  machine::Machine &machine = Machine().machine();
  for (auto _ : state) {
    std::string why;
    std::optional<machine::PaintedWindow> shown = machine::StartUntilPainted(machine, commandLine, painted, {}, &why);
    state.PauseTiming();
    if (!shown) return state.SkipWithError(why.c_str());
    const machine::WindowEntry &window = shown->window;
    if (closeBox) {
      machine::ClickCloseBox(machine, window);
    } else {
      machine.MouseButton(1, true, window.left + 100, window.top + 75);
      machine.MouseButton(1, false, window.left + 100, window.top + 75);
    }
    if (!machine.WaitForExit(shown->processId, machine::kWaitBound)) return state.SkipWithError("no exit");
    state.ResumeTiming();
  }
}

void FrameworkProgram(benchmark::State &state) {
  StartToFirstPaint(state, u"\"" + std::u16string(frameworkprogram::kProgram) + u"\"",
                    frameworkprogram::FirstPaintIsWhole, true);
}

void PlainWindowProgram(benchmark::State &state) {
  StartToFirstPaint(state, u"\"" + std::u16string(kPaintProbe) + u"\" 40 30 2060a0",
                    [](const machine::Screenshot &picture) {
                      return picture.width == 200 && picture.height == 150 && picture.At(20, 30) == kProbeMarker;
                    },
                    false);
}

BENCHMARK(FrameworkProgram)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainWindowProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
