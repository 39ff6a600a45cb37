// The audio pins' cost per second of 48 kHz stereo play and record, 32-bit
// samples, 10 ms client frames, on the stepped virtual clock against the
// simulated Tavra with its loopback on.
//
// PinsSecond: the driver loaded as ks.sys runs it, a process playing a ramp
// through "Zarn Tavra Stereo Out 1-2" and recording "Zarn Tavra Stereo In
// 1-2" through KsClient (four frames queued on each pin, refilled every
// 10 ms). EngineSecond: the same two streams driven directly on the stream
// engine by its test owners (EngineDoubles.h) on the product's device
// model, with the same 480-frame periods, the second stepped in one go
// (argument 1000 ms) and in the client's 10 ms steps (argument 10). Process
// CPU time, all threads.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include <AudioFilterFactory.h>
#include <StreamEngine.h>
#include <TavraDevice.h>
#include <kernel/FakeProcess.h>
#include <kernel/Host.h>

#include <KsClient.h>

#include "AudioFilterProduct.h"
#include "DriverRig.h"
#include "EngineDoubles.h"
#include "StartedEngine.h"
#include "UsbDeviceStack.h"

namespace {

constexpr ULONG FrameFrames = 480;
constexpr ULONG Rate48k = 1;
constexpr LONGLONG Ms = Kernel::TimeUnitsPerMillisecond;
constexpr LONGLONG Second = 1000 * Ms;

Kernel::HostOptions Stepped() {
  Kernel::HostOptions options;
  options.clock = Kernel::ClockMode::AutoAdvance;
  return options;
}

std::vector<UCHAR> Stereo48k() {
  AudioFilterProduct::Wave wave =
      AudioFilterProduct::MakeWave(KSDATAFORMAT_SUBTYPE_PCM, WAVE_FORMAT_EXTENSIBLE, 2, 32, 48000, 22);
  std::vector<UCHAR> bytes(sizeof wave);
  std::memcpy(bytes.data(), &wave, sizeof wave);
  return bytes;
}

std::vector<UCHAR> Ramp(ULONG first) {
  std::vector<UCHAR> bytes(FrameFrames * 8);
  for (ULONG f = 0; f < FrameFrames; ++f)
    for (ULONG c = 0; c < 2; ++c) {
      int32_t sample = Simulator::IsochronousAudio::RampSample(c, first + f);
      std::memcpy(bytes.data() + (f * 2 + c) * 4, &sample, 4);
    }
  return bytes;
}

std::u16string PathOf(const AudioFilterDefinition &definition) {
  WCHAR reference[AudioFilterFactory::ReferenceChars + 1];
  AudioFilterFactory::MakeReferenceString(definition.friendlyName, reference);
  return KsClient::FindInterface(KSCATEGORY_AUDIO, reference);
}

void PinsSecond(benchmark::State &state) {
  Kernel::InProcessHost host(Stepped());
  {
    DriverRig rig;
    if (!NT_SUCCESS(rig.PlugAndStart())) {
      state.SkipWithError("the device did not start");
      return;
    }
    DeviceContext &context = *rig.Context();
    ULONG id = 0;
    context.Engine()->SetSampleRate(&id, Rate48k);
    host.StepBy(Second / 50);
    rig.tavra->bus.WithFunction([&] { rig.tavra->device.IsoAudio().SetLoopback(true); });
    for (size_t index : {size_t{0}, size_t{3}}) {
      AudioFilterDescriptorSet *set = nullptr;
      KsAcquireDevice(rig.KsDevice());
      AudioFilterFactory::Create(context, AudioFilterProduct::All()[index], &set);
      KsReleaseDevice(rig.KsDevice());
    }
    Kernel::FakeProcess &process = host.CreateProcess(false, false);
    {
      auto out = KsClient::Filter::Open(process, PathOf(AudioFilterProduct::All()[0]));
      auto in = KsClient::Filter::Open(process, PathOf(AudioFilterProduct::All()[3]));
      std::unique_ptr<KsClient::Pin> render, capture;
      if (out && in) {
        render = KsClient::Pin::Create(*out, 0, Stereo48k());
        capture = KsClient::Pin::Create(*in, 0, Stereo48k());
      }
      if (!render || !capture) {
        state.SkipWithError("no pins");
        return;
      }
      ULONG played = 0;
      size_t failed = 0;
      auto feed = [&] {
        for (const KsClient::CompletedFrame &frame : capture->Collect()) failed += frame.status != STATUS_SUCCESS;
        for (const KsClient::CompletedFrame &frame : render->Collect()) failed += frame.status != STATUS_SUCCESS;
        while (render->Queued() < 4) {
          render->QueueWrite(Ramp(played));
          played += FrameFrames;
        }
        while (capture->Queued() < 4) capture->QueueRead(FrameFrames * 8);
      };
      feed();
      render->SetState(KSSTATE_RUN);
      capture->SetState(KSSTATE_RUN);
      for (int i = 0; i < 10; ++i) {
        host.StepBy(10 * Ms);
        feed();
      }
      for (auto _ : state)
        for (int i = 0; i < 100; ++i) {
          host.StepBy(10 * Ms);
          feed();
        }
      if (failed != 0 || !context.AnyAudioPinStreaming()) state.SkipWithError("a frame failed");
      capture->Close();
      render->Close();
    }
    process.Exit();
    host.WaitIdle();
  }
  host.WaitIdle();
}

void EngineSecond(benchmark::State &state) {
  Kernel::InProcessHost host(Stepped());
  RunOnStartedEngine(state, host, [&](StreamEngine &engine, UsbDeviceStack &stack) {
    stack.device.IsoAudio().SetLoopback(true);
    CaptureOwner capture(engine, 0, 2, FrameFrames, false);
    RenderOwner render(engine, 0, 2, FrameFrames,
                       [](ULONG c, ULONG f) { return Simulator::IsochronousAudio::RampSample(c, f); });
    if (render.Start() != E_PENDING || capture.Start() != 0) state.SkipWithError("the streams did not start");
    host.StepBy(Second / 10);
    const LONGLONG step = state.range(0) * Ms;
    for (auto _ : state)
      for (LONGLONG done = 0; done < Second; done += step) host.StepBy(step);
    if (render.Periods() == 0 || capture.Periods() == 0) state.SkipWithError("a stream did not run");
    engine.SetStreamRunning(capture.stream, false);
  });
  host.WaitIdle();
}

BENCHMARK(PinsSecond)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(EngineSecond)->Arg(1000)->Arg(10)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
