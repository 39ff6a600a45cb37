// MIDI through the MIDI pins, in messages per second, on the stepped
// virtual clock against the simulated Tavra: the driver loaded as ks.sys
// runs it and a process using the "External" filter through KsClient.
//
// PinToDevice: a frame of 64 note messages (KSMUSICFORMAT) written to the
// MIDI-out pin, the clock stepped 1 ms at a time until the device received
// all 64 packets. DeviceToPin/N/B: 64 note messages the device sends on cable
// 1, the clock stepped until the MIDI-in pin completed 64 frames, one event
// each, kept queued as reads of N frames (N stream headers a request: N = 1
// pays a whole request per message, a larger N shares one among N
// messages), B bursts' worth of frames queued (B = 1: the queue runs dry at
// the end of every burst, so each read that comes back finds it empty and
// starts the pin's processing; B = 2: a client that keeps a read in hand),
// each completed frame's header read in place, as a client reads it (the
// engine's client below copies nothing either). EngineToDevice and
// DeviceToEngine are the same runs with the driver's MIDI engine used
// directly in place of the pins (a stream of the same port, its client in
// the benchmark), so that the pins' share is the difference of two runs
// through the same device path. MidiPathBench.cpp
// is linked into the same program, so its engine-level figures without the
// device (PinToPackets, PacketsToPin...) come from the same run. Process CPU
// time, all threads; "steps" counts the 1 ms clock steps per iteration.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include <DeviceContext.h>
#include <KsClient.h>
#include <MidiEngine.h>
#include <MidiEventStream.h>
#include <MidiOutStream.h>
#include <kernel/FakeProcess.h>
#include <kernel/Host.h>
#include <ksmedia.h>

#include "DriverRig.h"

namespace {

constexpr int Messages = 64;
constexpr LONGLONG Ms = Kernel::TimeUnitsPerMillisecond;
constexpr int MaxSteps = 100;
// The "External" filter's port.
constexpr ULONG Port = 1;

std::vector<UCHAR> MidiFormat() {
  KSDATAFORMAT format{};
  format.FormatSize = sizeof format;
  format.MajorFormat = KSDATAFORMAT_TYPE_MUSIC;
  format.SubFormat = KSDATAFORMAT_SUBTYPE_MIDI;
  format.Specifier = KSDATAFORMAT_SPECIFIER_NONE;
  std::vector<UCHAR> bytes(sizeof format);
  std::memcpy(bytes.data(), &format, sizeof format);
  return bytes;
}

// Note on and off pairs, one KSMUSICFORMAT entry each.
std::vector<UCHAR> NotesFrame() {
  std::vector<UCHAR> frame;
  for (int i = 0; i < Messages; ++i) {
    KSMUSICFORMAT header{0, 3};
    const UCHAR message[4] = {static_cast<UCHAR>(i % 2 == 0 ? 0x90 : 0x80), static_cast<UCHAR>(i / 2), 0x40, 0};
    const auto *bytes = reinterpret_cast<const UCHAR *>(&header);
    frame.insert(frame.end(), bytes, bytes + sizeof header);
    frame.insert(frame.end(), message, message + 4);
  }
  return frame;
}

// The driver on a started Tavra and a process with the "External" filter.
// Stepped, and advanced while the kernel waits idle (the start's waits).
struct Rig {
  Kernel::InProcessHost host{{.clock = Kernel::ClockMode::AutoAdvance}};
  std::unique_ptr<DriverRig> rig;
  Kernel::FakeProcess *process = nullptr;
  std::unique_ptr<KsClient::Filter> filter;
  int64_t steps = 0;
  int64_t switchesAtBegin = 0;

  bool Start() {
    rig = std::make_unique<DriverRig>();
    DeviceContext::UseFilterSet(nullptr);
    if (!NT_SUCCESS(rig->PlugAndStart())) return false;
    host.StepBy(20 * Ms);
    process = &host.CreateProcess(false, false);
    filter = KsClient::Filter::Open(*process, KsClient::FindInterface(KSCATEGORY_AUDIO, u"EXTERNAL"));
    return filter != nullptr;
  }
  // Started, or the benchmark skipped and the rig stopped.
  bool StartOrSkip(benchmark::State &state) {
    if (Start()) return true;
    state.SkipWithError("no device");
    Stop();
    return false;
  }
  size_t Received() {
    size_t packets = 0;
    rig->tavra->bus.WithFunction([&] { packets = rig->tavra->device.Midi().ReceivedCount(1); });
    return packets;
  }
  // Steps the clock 1 ms at a time until `done`, at most MaxSteps; whether
  // it became true.
  template <typename Done>
  bool StepUntil(Done done) {
    for (int step = 0; step < MaxSteps; ++step) {
      if (done()) return true;
      host.StepBy(Ms);
      ++steps;
    }
    return done();
  }
  // The device plays 64 note messages on cable 1.
  void PlayNotes() {
    Simulator::MidiScript script;
    for (int i = 0; i < Messages; i += 2) {
      script.NoteOn(host.Now(), 1, 0, static_cast<uint8_t>(i / 2), 0x40);
      script.NoteOff(host.Now(), 1, 0, static_cast<uint8_t>(i / 2), 0);
    }
    rig->tavra->bus.WithFunction([&] { rig->tavra->device.Midi().Play(script); });
    rig->tavra->bus.DeviceChanged();
  }
  MidiEngine &Engine() { return *rig->Context()->Midi(); }
  // Context switches of the whole process: the runtime's threads handing
  // work to each other.
  static int64_t Switches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
  }
  // Before the timed loop.
  void Begin() {
    steps = 0;
    switchesAtBegin = Switches();
  }
  void Report(benchmark::State &state) {
    auto perIteration = [&](int64_t n) {
      return benchmark::Counter(static_cast<double>(n) / static_cast<double>(std::max<int64_t>(state.iterations(), 1)));
    };
    state.SetItemsProcessed(state.iterations() * Messages);
    state.counters["steps"] = perIteration(steps);
    state.counters["switches"] = perIteration(Switches() - switchesAtBegin);
  }
  void Stop() {
    filter.reset();
    if (process != nullptr) process->Exit();
    host.WaitIdle();
    rig.reset();
    host.WaitIdle();
  }
};

// The engine's client in place of a pin: takes every event, counts them.
class CountingClient : public MidiStreamClient {
 public:
  LONG DeliverEvent(MidiStreamNode *, ULONGLONG, const UCHAR *, ULONG, bool) override {
    events.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  void OnDataAvailable(MidiStreamNode *) override {}
  void OnFormatChange(MidiStreamNode *) override {}
  void OnBufferReturned(MidiStreamNode *, const UCHAR *) override {}
  std::atomic<size_t> events{0};
};

// The frame's messages as bytes, as a pin hands them to the engine.
std::vector<UCHAR> NotesBytes() {
  std::vector<UCHAR> bytes;
  for (int i = 0; i < Messages; ++i)
    bytes.insert(bytes.end(), {static_cast<UCHAR>(i % 2 == 0 ? 0x90 : 0x80), static_cast<UCHAR>(i / 2), 0x40});
  return bytes;
}

void PinToDevice(benchmark::State &state) {
  Rig rig;
  std::unique_ptr<KsClient::Pin> out;
  if (rig.Start()) out = KsClient::Pin::Create(*rig.filter, 0, MidiFormat());
  if (!out || out->SetState(KSSTATE_RUN) != STATUS_SUCCESS) {
    state.SkipWithError("no MIDI-out pin");
    rig.Stop();
    return;
  }
  const std::vector<UCHAR> frame = NotesFrame();
  size_t expected = 0;
  bool lost = false;
  rig.Begin();
  for (auto _ : state) {
    out->QueueWrite(frame);
    expected += Messages;
    lost |= !rig.StepUntil([&] { return rig.Received() >= expected; });
    // The completed write's status, read in place: the client copies
    // nothing back, as the engine's sender gets nothing back either.
    out->Collect([&](const KSSTREAM_HEADER &, NTSTATUS status, ULONG) { lost |= !NT_SUCCESS(status); });
  }
  if (lost) state.SkipWithError("messages did not reach the device");
  rig.Report(state);
  out.reset();
  rig.Stop();
}

void EngineToDevice(benchmark::State &state) {
  Rig rig;
  if (!rig.StartOrSkip(state)) return;
  CountingClient client;
  MidiOutStream *stream = rig.Engine().CreateOutStream(&client, Port);
  const std::vector<UCHAR> bytes = NotesBytes();
  size_t expected = 0;
  bool lost = false;
  rig.Begin();
  for (auto _ : state) {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    stream->SetData(static_cast<ULONGLONG>(rig.host.Now()), bytes.data(), static_cast<ULONG>(bytes.size()));
    lost |= FAILED(rig.Engine().SendOutput(stream));
    KeLowerIrql(old);
    expected += Messages;
    lost |= !rig.StepUntil([&] { return rig.Received() >= expected; });
  }
  if (lost) state.SkipWithError("messages did not reach the device");
  rig.Report(state);
  rig.Engine().DestroyOutStream(stream);
  rig.Stop();
}

void DeviceToPin(benchmark::State &state) {
  Rig rig;
  std::unique_ptr<KsClient::Pin> in;
  if (rig.Start()) in = KsClient::Pin::Create(*rig.filter, 4, MidiFormat());
  if (!in) {
    state.SkipWithError("no MIDI-in pin");
    rig.Stop();
    return;
  }
  const auto perRead = static_cast<ULONG>(state.range(0));
  const auto queued = static_cast<int>(state.range(1)) * Messages;
  for (int i = 0; i < queued; i += static_cast<int>(perRead)) in->QueueReads(perRead, 64);
  if (in->SetState(KSSTATE_RUN) != STATUS_SUCCESS) state.SkipWithError("the MIDI-in pin does not run");
  rig.host.StepBy(20 * Ms);
  bool lost = false;
  // What the frames carried, read in place as a client reads them.
  size_t used = 0;
  rig.Begin();
  for (auto _ : state) {
    rig.PlayNotes();
    size_t frames = 0;
    lost |= !rig.StepUntil([&] {
      frames += in->Collect([&](const KSSTREAM_HEADER &header, NTSTATUS, ULONG) { used += header.DataUsed; });
      return frames >= Messages;
    });
    for (size_t i = 0; i < frames; i += perRead) in->QueueReads(perRead, 64);
  }
  if (lost) state.SkipWithError("messages did not reach the pin");
  benchmark::DoNotOptimize(used);
  rig.Report(state);
  in.reset();
  rig.Stop();
}

void DeviceToEngine(benchmark::State &state) {
  Rig rig;
  if (!rig.StartOrSkip(state)) return;
  CountingClient client;
  MidiEventStream *stream = rig.Engine().CreateInStream(&client, Port);
  rig.Engine().SetInStreamRunning(stream, true);
  rig.host.StepBy(20 * Ms);
  size_t expected = 0;
  bool lost = false;
  rig.Begin();
  for (auto _ : state) {
    rig.PlayNotes();
    expected += Messages;
    lost |= !rig.StepUntil([&] { return client.events.load(std::memory_order_relaxed) >= expected; });
  }
  if (lost) state.SkipWithError("messages did not reach the engine's client");
  rig.Report(state);
  rig.Engine().DestroyInStream(stream);
  rig.Stop();
}

BENCHMARK(PinToDevice)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(EngineToDevice)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(DeviceToPin)
    ->ArgNames({"framesPerRead", "bursts"})
    ->Args({1, 1})
    ->Args({8, 1})
    ->Args({64, 1})
    ->Args({8, 2})
    ->Args({64, 2})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(DeviceToEngine)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

}  // namespace
