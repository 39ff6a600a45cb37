// The direct (ASIO) path's cost per second of 48 kHz audio at 64-frame
// periods, on the stepped virtual clock against the simulated Tavra, with the
// driver loaded as ks.sys runs it.
//
// DirectSecond/1: a process maps 8 input and 6 output double buffers of 64
// frames on the control filter, sets its two events and the size 64, starts,
// and answers every event with BUFFER_READY, as an ASIO driver does; the
// engine runs OnPeriod, hands in the 8 inputs and mixes the 6 outputs each
// period. DirectSecond/0: the same device and stepping with one engine
// capture stream of one channel at 64 frames in its place (the test owner of
// EngineDoubles.h), which keeps the device streaming at the same periods: the
// difference is the direct path. Both step in 250 us steps (the client looks
// for an event after each). Process CPU time, all threads.
#include <benchmark/benchmark.h>

#include <memory>

#include <PrivatePropertySets.h>
#include <winioctl.h>
#include <StreamEngine.h>
#include <kernel/FakeProcess.h>
#include <kernel/Host.h>

#include "DriverRig.h"
#include "EngineDoubles.h"

namespace {

constexpr ULONG Rate48k = 1;
constexpr ULONG PeriodFrames = 64;
constexpr LONGLONG Ms = Kernel::TimeUnitsPerMillisecond;
constexpr LONGLONG Second = 1000 * Ms;
constexpr LONGLONG Step = Ms / 4;

Kernel::HostOptions Stepped() {
  Kernel::HostOptions options;
  options.clock = Kernel::ClockMode::AutoAdvance;
  return options;
}

// An ASIO-shaped client of the control filter: buffers, events, size, start.
class DirectClient {
 public:
  DirectClient(Kernel::FakeProcess &process, HANDLE file) : process_(process), file_(file) {}

  bool Start() {
    events_[0] = process_.CreateEvent(false, false);
    events_[1] = process_.CreateEvent(false, false);
    constexpr ULONG bytes = PeriodFrames * 4;
    BufferTable64 in{}, out{};
    for (ULONG h = 0; h < 2; ++h) {
      for (ULONG c = 0; c < 8; ++c) in.buffers[c][h] = reinterpret_cast<ULONG64>(process_.AllocateShared(bytes));
      for (ULONG c = 0; c < 6; ++c) out.buffers[c][h] = reinterpret_cast<ULONG64>(process_.AllocateShared(bytes));
    }
    in.bytesPerHalf = out.bytesPerHalf = bytes;
    DirectStreamingEvents64 events = {{reinterpret_cast<ULONG64>(events_[0]), reinterpret_cast<ULONG64>(events_[1]), 0,
                                       0}};
    ULONG size = PeriodFrames, zero = 0;
    return NT_SUCCESS(Set(KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_INPUT_BUFFERS, &in, sizeof in)) &&
           NT_SUCCESS(Set(KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_OUTPUT_BUFFERS, &out, sizeof out)) &&
           NT_SUCCESS(Set(KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_EVENTS, &events, sizeof events)) &&
           NT_SUCCESS(Set(KSPROPSETID_DeviceSettings, KSPROPERTY_DEVICESETTINGS_BUFFER_SIZE, &size, sizeof size)) &&
           NT_SUCCESS(Set(KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_START, &zero, sizeof zero));
  }
  // Answers the events set since the last look; the number answered.
  int Answer() {
    int answered = 0;
    for (ULONG h = 0; h < 2; ++h)
      if (process_.IsEventSet(events_[h])) {
        process_.ResetEvent(events_[h]);
        ULONG filled = 1 - h;
        Set(KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_BUFFER_READY, &filled, sizeof filled);
        ++answered;
      }
    return answered;
  }
  void Stop() {
    ULONG zero = 0;
    Set(KSPROPSETID_DirectStreaming, KSPROPERTY_DIRECTSTREAMING_STOP, &zero, sizeof zero);
  }

 private:
  NTSTATUS Set(const GUID &set, ULONG id, void *data, ULONG length) {
    KSPROPERTY request{};
    request.Set = set;
    request.Id = id;
    request.Flags = KSPROPERTY_TYPE_SET;
    ULONG_PTR returned = 0;
    return process_.IoControl(file_, IOCTL_KS_PROPERTY, &request, sizeof request, data, length, &returned);
  }

  Kernel::FakeProcess &process_;
  HANDLE file_;
  HANDLE events_[2] = {};
};

void DirectSecond(benchmark::State &state) {
  Kernel::InProcessHost host(Stepped());
  {
    DriverRig rig;
    if (!NT_SUCCESS(rig.PlugAndStart())) return state.SkipWithError("the device did not start");
    DeviceContext &context = *rig.Context();
    ULONG id = 0;
    context.Engine()->SetSampleRate(&id, Rate48k);
    host.StepBy(Second / 50);
    Kernel::FakeProcess &process = host.CreateProcess(false, false);
    {
      const bool direct = state.range(0) == 1;
      DirectClient client(process, process.OpenFile(DriverRig::ControlFilterPath()));
      std::unique_ptr<CaptureOwner> capture;
      if (direct) {
        if (!client.Start()) return state.SkipWithError("the direct stream did not start");
      } else {
        capture = std::make_unique<CaptureOwner>(*context.Engine(), 0, 1, PeriodFrames, false);
        if (capture->Start() != 0) return state.SkipWithError("the capture stream did not start");
      }
      host.StepBy(Second / 10);
      long answered = 0;
      for (auto _ : state)
        for (LONGLONG done = 0; done < Second; done += Step) {
          host.StepBy(Step);
          if (direct) answered += client.Answer();
        }
      if (direct && answered < static_cast<long>(state.iterations()) * 700)
        state.SkipWithError("periods were missed");
      if (!direct && capture->Periods() == 0) state.SkipWithError("the capture stream did not run");
      if (direct)
        client.Stop();
      else
        context.Engine()->SetStreamRunning(capture->stream, false);
    }
    process.Exit();
    host.WaitIdle();
  }
  host.WaitIdle();
}

BENCHMARK(DirectSecond)->Arg(1)->Arg(0)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
