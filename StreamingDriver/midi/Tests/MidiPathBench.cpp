// The driver's MIDI path above the USB layer, in messages per second: from a
// MIDI-out pin's bytes through the engine and the port manager to USB-MIDI
// packets (what the device core's timer sends), against the port codec
// alone; and from USB-MIDI packets through the port manager and the engine
// to the MIDI-in pin, delivered at once, against the same messages queued
// and read back by the pin.
#include <benchmark/benchmark.h>

#include <vector>

#include <kernel/Host.h>

#include "FakeDevice.h"
#include "MidiEngineDoubles.h"
#include "MidiEngine.h"

namespace {

constexpr int Messages = 64;

struct NullSource : MidiOutSource {
  void ReturnBuffer(const UCHAR *) override {}
};

// A pin that takes every event, or none (they stay queued for Read).
class CountingPin : public MidiStreamClient {
 public:
  explicit CountingPin(bool takes) : takes_(takes) {}
  LONG DeliverEvent(MidiStreamNode *, ULONGLONG, const UCHAR *, ULONG, bool) override {
    if (!takes_) return 1;
    ++events;
    return 0;
  }
  void OnDataAvailable(MidiStreamNode *) override {}
  void OnFormatChange(MidiStreamNode *) override {}
  void OnBufferReturned(MidiStreamNode *, const UCHAR *) override {}
  size_t events = 0;

 private:
  bool takes_;
};

// Note on and off pairs without running status: 64 three-byte messages.
std::vector<UCHAR> Notes() {
  std::vector<UCHAR> bytes;
  for (int i = 0; i < Messages / 2; ++i) {
    bytes.insert(bytes.end(), {0x90, static_cast<UCHAR>(i), 0x64});
    bytes.insert(bytes.end(), {0x80, static_cast<UCHAR>(i), 0x00});
  }
  return bytes;
}

// The engine over a port manager with the product's ports, as the device
// context sets them up.
struct Path {
  Kernel::InProcessHost host{{.clock = Kernel::ClockMode::Stepped}};
  FakeDevice device;
  PassiveTimer poll{&device.ref, 1, nullptr, nullptr};
  RecordingPortOwner owner;
  MidiPortManager ports{&owner, 2};
  MidiEngine engine{&ports, &poll};
  Path() { ports.SetPortConfig(DefaultMidiPortRecord); }
};

size_t Drain(UsbMidiCodec &codec) {
  size_t packets = 0;
  for (;;) {
    UCHAR packet[4];
    LONGLONG wait;
    codec.EmitPackets(0, packet, &wait);
    if (packet[0] == UsbMidiCodec::Empty) return packets;
    ++packets;
  }
}

void PinToPackets(benchmark::State &state) {
  Path path;
  CountingPin pin(true);
  MidiOutStream *stream = path.engine.CreateOutStream(&pin, 1);
  std::vector<UCHAR> bytes = Notes();
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  size_t packets = 0;
  for (auto _ : state) {
    stream->SetData(0, bytes.data(), static_cast<ULONG>(bytes.size()));
    path.engine.SendOutput(stream);
    for (;;) {
      UCHAR packet[4];
      LONGLONG wait;
      if (FAILED(path.ports.EmitOutput(1, 0, packet, &wait)) || packet[0] == UsbMidiCodec::Empty) break;
      ++packets;
    }
  }
  KeLowerIrql(old);
  path.engine.DestroyOutStream(stream);
  state.SetItemsProcessed(static_cast<int64_t>(packets));
}
BENCHMARK(PinToPackets);

void CodecAlone(benchmark::State &state) {
  Kernel::InProcessHost host({.clock = Kernel::ClockMode::Stepped});
  UsbMidiCodec codec;
  codec.Init();
  NullSource source;
  std::vector<UCHAR> bytes = Notes();
  size_t packets = 0;
  for (auto _ : state) {
    codec.ParseBytes(0, bytes.data(), static_cast<ULONG>(bytes.size()), &source);
    packets += Drain(codec);
  }
  codec.Destroy();
  state.SetItemsProcessed(static_cast<int64_t>(packets));
}
BENCHMARK(CodecAlone);

void PacketsToPin(benchmark::State &state, bool takes) {
  Path path;
  CountingPin pin(takes);
  MidiEventStream *stream = path.engine.CreateInStream(&pin, 0);
  path.engine.SetInStreamRunning(stream, true);
  std::vector<UCHAR> bytes = Notes();
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  size_t messages = 0;
  for (auto _ : state) {
    for (size_t at = 0; at < bytes.size(); at += 3) {
      UCHAR packet[4] = {static_cast<UCHAR>(bytes[at] >> 4), bytes[at], bytes[at + 1], bytes[at + 2]};
      path.ports.OnInput(0, 0, packet);
    }
    if (!takes) {
      UCHAR buffer[16];
      ULONGLONG time;
      bool isMessage;
      while (stream->Read(&time, buffer, sizeof buffer, &isMessage) > 0) ++messages;
    }
  }
  KeLowerIrql(old);
  messages += pin.events;
  path.engine.DestroyInStream(stream);
  state.SetItemsProcessed(static_cast<int64_t>(messages));
}
BENCHMARK_CAPTURE(PacketsToPin, delivered, true);
BENCHMARK_CAPTURE(PacketsToPin, queued_and_read, false);

}  // namespace
