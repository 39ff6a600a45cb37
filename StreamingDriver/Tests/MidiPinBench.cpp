// MIDI through the MIDI pins, in messages per second, on the stepped
// virtual clock against the simulated Tavra: the driver loaded as ks.sys
// runs it and a process using the "External" filter through KsClient.
//
// PinToDevice: a frame of 64 note messages (KSMUSICFORMAT) written to the
// MIDI-out pin, the clock stepped 1 ms at a time until the device received
// all 64 packets. DeviceToPin: 64 note messages the device sends on cable
// 1, the clock stepped until the MIDI-in pin completed 64 frames (64 reads
// kept queued). MidiPathBench.cpp is linked into the same program, so its
// engine-level figures (PinToPackets, PacketsToPin...) come from the same
// run. Process CPU time, all threads.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include <DeviceContext.h>
#include <KsClient.h>
#include <kernel/FakeProcess.h>
#include <kernel/Host.h>
#include <ksmedia.h>

#include "DriverRig.h"

namespace {

constexpr int Messages = 64;
constexpr LONGLONG Ms = Kernel::TimeUnitsPerMillisecond;
constexpr int MaxSteps = 100;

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

  bool Start() {
    rig = std::make_unique<DriverRig>();
    DeviceContext::UseFilterSet(nullptr);
    if (!NT_SUCCESS(rig->PlugAndStart())) return false;
    host.StepBy(20 * Ms);
    process = &host.CreateProcess(false, false);
    filter = KsClient::Filter::Open(*process, KsClient::FindInterface(KSCATEGORY_AUDIO, u"EXTERNAL"));
    return filter != nullptr;
  }
  size_t Received() {
    size_t packets = 0;
    rig->tavra->bus.WithFunction([&] { packets = rig->tavra->device.Midi().Received(1).size(); });
    return packets;
  }
  void Stop() {
    filter.reset();
    if (process != nullptr) process->Exit();
    host.WaitIdle();
    rig.reset();
    host.WaitIdle();
  }
};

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
  for (auto _ : state) {
    out->QueueWrite(frame);
    expected += Messages;
    for (int step = 0; step < MaxSteps && rig.Received() < expected; ++step) rig.host.StepBy(Ms);
    lost |= rig.Received() < expected;
    out->Collect();
  }
  if (lost) state.SkipWithError("messages did not reach the device");
  state.SetItemsProcessed(state.iterations() * Messages);
  out.reset();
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
  for (int i = 0; i < Messages; ++i) in->QueueRead(64);
  if (in->SetState(KSSTATE_RUN) != STATUS_SUCCESS) state.SkipWithError("the MIDI-in pin does not run");
  rig.host.StepBy(20 * Ms);
  bool lost = false;
  for (auto _ : state) {
    Simulator::MidiScript script;
    for (int i = 0; i < Messages; i += 2) {
      script.NoteOn(rig.host.Now(), 1, 0, static_cast<uint8_t>(i / 2), 0x40);
      script.NoteOff(rig.host.Now(), 1, 0, static_cast<uint8_t>(i / 2), 0);
    }
    rig.rig->tavra->bus.WithFunction([&] { rig.rig->tavra->device.Midi().Play(script); });
    rig.rig->tavra->bus.DeviceChanged();
    size_t frames = 0;
    for (int step = 0; step < MaxSteps && frames < Messages; ++step) {
      rig.host.StepBy(Ms);
      frames += in->Collect().size();
    }
    lost |= frames < Messages;
    for (size_t i = 0; i < frames; ++i) in->QueueRead(64);
  }
  if (lost) state.SkipWithError("messages did not reach the pin");
  state.SetItemsProcessed(state.iterations() * Messages);
  in.reset();
  rig.Stop();
}

BENCHMARK(PinToDevice)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(DeviceToPin)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

}  // namespace
