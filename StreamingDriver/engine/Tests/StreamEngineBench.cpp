// The stream engine's cost per second of 48 kHz audio with one capture, one
// render and one direct stream over the product's 8-in/6-out layout, 64-frame
// periods, 48-frame capture batches.
//
// EngineSecond: 1000 capture batches handed to the core transport (over a
// recording core), which drives the engine: capture (8 channels), direct (8
// in, 6 out) and render (6 channels). ConvertersSecond: the sample
// conversions the engine makes for those frames, alone (the loops that
// AudioPathBench measures): the capture copy, eight mono copies, and the
// render and direct output mixes into the playback layout.
//
// WholePathSecond: one second of bus time on the virtual clock with the
// product's device model, this engine and these streams against the
// simulated Tavra; TestEngineSecond beside it is IsoPathBench's whole path,
// where a test engine writes playback every batch. Process CPU time.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <ChannelCopy.h>
#include <ConvertSamples.h>
#include <DefaultCapabilities.h>
#include <TavraDevice.h>
#include <kernel/Host.h>

#include "DuplexRig.h"
#include "EngineDoubles.h"
#include "StartedEngine.h"
#include "TransportDoubles.h"
#include "UsbDeviceStack.h"

namespace {

constexpr ULONG Period = 64;
constexpr ULONG BatchFrames = 48;
constexpr ULONG BatchesPerSecond = 1000;
constexpr ULONG Inputs = 8, Outputs = 6;
constexpr ULONG Rate48k = 1;
constexpr LONGLONG Second = 1000 * Kernel::TimeUnitsPerMillisecond;

Kernel::HostOptions Clock(Kernel::ClockMode mode) {
  Kernel::HostOptions options;
  options.clock = mode;
  return options;
}

// The three owners of the product's streams.
struct Streams {
  explicit Streams(StreamEngine &engine)
      : capture(engine, 0, Inputs, Period, false),
        render(engine, 0, Outputs, Period, nullptr),
        direct(engine, Period) {}
  bool Start() { return render.Start() == E_PENDING && capture.Start() == 0 && direct.Start() == 0; }
  bool Troubled() const {
    return !capture.Statuses().empty() || !render.Statuses().empty() || !direct.Statuses().empty();
  }

  CaptureOwner capture;
  RenderOwner render;
  DirectOwner direct;
};

void EngineSecond(benchmark::State &state) {
  Kernel::InProcessHost host(Clock(Kernel::ClockMode::Stepped));
  FakeDeviceCore core;
  CoreTransport transport(&core);
  CapabilitiesRecord record;
  FillDefaultCapabilities(0, &record);
  transport.SetCapabilities(record);
  ULONG id = 0;
  transport.SetRate(&id, Rate48k);
  {
    StreamEngine engine(&transport);
    Streams streams(engine);
    if (!streams.Start()) state.SkipWithError("the streams did not start");
    std::vector<LONG> capture(BatchFrames * Inputs, 0x123400);
    const void *buffers[] = {capture.data()};
    LONG offset = static_cast<LONG>(record.playbackOffsets[Rate48k]);
    ULONG frame = 0;
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    for (auto _ : state)
      for (ULONG i = 0; i < BatchesPerSecond; ++i)
        transport.OnCaptureData(frame++, buffers, BatchFrames, 0, BatchFrames, offset);
    KeLowerIrql(old);
    if (streams.Troubled() || streams.capture.Periods() == 0 || streams.direct.Periods() == 0 ||
        streams.render.Periods() == 0)
      state.SkipWithError("a stream reported trouble or did not run");
  }
  transport.Shutdown();
}

void ConvertersSecond(benchmark::State &state) {
  InitializeSampleConverters();
  CapabilitiesRecord record;
  FillDefaultCapabilities(0, &record);
  ChannelMap device, playback;
  device.Init(record.inputLayout);
  playback.Init(record.outputLayout);
  ChannelMap inputClient = reference::PackedMap(Inputs, 4), outputClient = reference::PackedMap(Outputs, 4);
  ChannelMap mono = reference::PackedMap(1, 4);
  std::vector<LONG> in(BatchFrames * Inputs, 0x123400), captured(Period * Inputs), ring(Period * Outputs);
  std::vector<LONG> played(Period * Outputs, 0x5600);
  std::vector<std::vector<LONG>> monoIn(Inputs, std::vector<LONG>(Period)), monoOut(Outputs, std::vector<LONG>(Period));
  for (auto _ : state)
    for (ULONG i = 0; i < BatchesPerSecond; ++i) {
      ConvertChannelRange(captured.data(), in.data(), device, inputClient, 0, 0, Inputs, BatchFrames, false);
      for (ULONG c = 0; c < Inputs; ++c)
        ConvertChannelRange(monoIn[c].data(), in.data(), device, mono, c, 0, 1, BatchFrames, false);
      ConvertChannelRange(ring.data(), played.data(), outputClient, playback, 0, 0, Outputs, BatchFrames, true);
      for (ULONG c = 0; c < Outputs; ++c)
        ConvertChannelRange(ring.data(), monoOut[c].data(), mono, playback, 0, c, 1, BatchFrames, true);
      benchmark::DoNotOptimize(ring.data());
      benchmark::ClobberMemory();
    }
}

void WholePathSecond(benchmark::State &state) {
  Kernel::InProcessHost host(Clock(Kernel::ClockMode::AutoAdvance));
  RunOnStartedEngine(state, host, [&](StreamEngine &engine, UsbDeviceStack &) {
    Streams streams(engine);
    if (!streams.Start()) state.SkipWithError("the streams did not start");
    host.StepBy(Second / 10);
    for (auto _ : state) host.StepBy(Second);
    if (streams.Troubled() || streams.render.Periods() == 0) state.SkipWithError("a stream reported trouble");
    engine.SetStreamRunning(streams.capture.stream, false);
  });
  host.WaitIdle();
}

void TestEngineSecond(benchmark::State &state) {
  Kernel::InProcessHost host(Clock(Kernel::ClockMode::AutoAdvance));
  {
    DuplexRig rig(false);
    if (!rig.configured || !NT_SUCCESS(rig.Start())) {
      state.SkipWithError("the stack did not start");
      return;
    }
    host.StepBy(Second / 10);
    for (auto _ : state) host.StepBy(Second);
  }
  host.WaitIdle();
}

BENCHMARK(EngineSecond)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertersSecond)->Unit(benchmark::kMillisecond);
BENCHMARK(WholePathSecond)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(TestEngineSecond)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
