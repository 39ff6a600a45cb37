// The whole isochronous path at 48 kHz duplex (8 channels in, 6 out) on the
// virtual clock: one iteration is one second of bus time with the USB layer,
// the core transport and an engine writing playback every capture batch,
// against the simulated device on the bus stand-in. Process CPU time per
// iteration is the cost of a second of audio, emulation included; the idle
// case (the same configured stack, nothing streaming) is measured beside it.
#include <benchmark/benchmark.h>

#include <kernel/Host.h>

#include "DuplexRig.h"

namespace {

constexpr LONGLONG Second = 1000 * Kernel::TimeUnitsPerMillisecond;

Kernel::HostOptions VirtualClock() {
  Kernel::HostOptions options;
  options.clock = Kernel::ClockMode::AutoAdvance;
  return options;
}

void RunSeconds(benchmark::State &state, bool streaming) {
  Kernel::InProcessHost host(VirtualClock());
  {
    DuplexRig rig(false);
    if (!rig.configured || (streaming && !NT_SUCCESS(rig.Start()))) {
      state.SkipWithError("the stack did not start");
      return;
    }
    host.StepBy(Second / 10);
    for (auto _ : state) host.StepBy(Second);
    if (streaming && rig.engine.allFlags != 0) state.SkipWithError("trouble flagged while streaming");
  }
  host.WaitIdle();
}

void DuplexSecond(benchmark::State &state) { RunSeconds(state, true); }
void IdleSecond(benchmark::State &state) { RunSeconds(state, false); }

BENCHMARK(DuplexSecond)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(IdleSecond)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
