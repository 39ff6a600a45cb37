// USB-MIDI throughput: the codec's encoder (MIDI bytes to event packets) and
// the IN side's decoder (event packets to MIDI bytes through the MIDI event
// queue), in bytes per second; and the cost of 10 s of stepped bus time with
// a configured, idle Tavra (MIDI IN transfers parked on the bus), against
// the same 10 s with only the device core's 1 ms MIDI timer armed.
#include <benchmark/benchmark.h>

#include <vector>

#include <kernel/Host.h>

#include "UsbDeviceStack.h"
#include "MidiEventQueue.h"
#include "UsbMidiCodec.h"
#include "UsbMidiPacket.h"
#include "UsbPipeLayer.h"

namespace {

constexpr LONGLONG Ms = Kernel::TimeUnitsPerMillisecond;

struct NullSource : MidiOutSource {
  void ReturnBuffer(const UCHAR *) override {}
};

// Notes with running status, a 64-byte system-exclusive message and clock
// bytes: what a sequencer writes.
std::vector<UCHAR> Traffic() {
  std::vector<UCHAR> bytes;
  for (int i = 0; i < 32; ++i) {
    bytes.insert(bytes.end(), {0x90, static_cast<UCHAR>(i), 0x64, static_cast<UCHAR>(i + 1), 0x40, 0xF8});
    bytes.insert(bytes.end(), {0xB0, 0x07, static_cast<UCHAR>(i)});
  }
  bytes.push_back(0xF0);
  for (int i = 0; i < 62; ++i) bytes.push_back(static_cast<UCHAR>(i));
  bytes.push_back(0xF7);
  return bytes;
}

void Encoder(benchmark::State &state) {
  Kernel::InProcessHost host({.clock = Kernel::ClockMode::Stepped});
  std::vector<UCHAR> bytes = Traffic();
  UsbMidiCodec codec;
  codec.Init();
  NullSource source;
  LONGLONG now = 1000 * Ms;
  size_t packets = 0;
  for (auto _ : state) {
    codec.ParseBytes(now, bytes.data(), static_cast<ULONG>(bytes.size()), &source);
    for (;;) {
      UCHAR packet[4];
      LONGLONG wait;
      codec.EmitPackets(now, packet, &wait);
      if (packet[0] == 0xFF) break;
      ++packets;
    }
  }
  codec.Destroy();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["packets"] = benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
}
BENCHMARK(Encoder);

void Decoder(benchmark::State &state) {
  Kernel::InProcessHost host({.clock = Kernel::ClockMode::Stepped});
  // The encoder's packets for the same traffic, as the device would send
  // them on IN.
  std::vector<UCHAR> wire;
  {
    UsbMidiCodec codec;
    codec.Init();
    NullSource source;
    std::vector<UCHAR> bytes = Traffic();
    codec.ParseBytes(0, bytes.data(), static_cast<ULONG>(bytes.size()), &source);
    for (;;) {
      UCHAR packet[4];
      LONGLONG wait;
      codec.EmitPackets(0, packet, &wait);
      if (packet[0] == 0xFF) break;
      wire.insert(wire.end(), packet, packet + 4);
    }
    codec.Destroy();
  }
  MidiEventQueue queue;
  queue.Init();
  size_t midiBytes = 0;
  UCHAR out[256];
  for (auto _ : state) {
    for (size_t i = 0; i < wire.size(); i += 4) {
      UCHAR cin = wire[i] & 0x0F;
      ULONG n = MidiBytesForCodeIndex(cin);
      bool isShort = cin >= 8 || cin == 2 || cin == 3 || (cin == 5 && wire[i + 1] >= 0xF8);
      queue.Push(0, &wire[i + 1], n, isShort);
      midiBytes += n;
    }
    ULONGLONG time;
    bool isShort;
    while (queue.Pop(&time, out, sizeof out, &isShort) > 0) {
    }
  }
  queue.Clear();
  state.SetBytesProcessed(static_cast<int64_t>(midiBytes));
}
BENCHMARK(Decoder);

// Ten seconds of bus time in 1 ms steps, as the real-time runner moves it.
void StepTenSeconds(Kernel::InProcessHost &host) {
  for (int i = 0; i < 10'000; ++i) host.StepBy(Ms);
}

void IdleBus(benchmark::State &state) {
  Kernel::InProcessHost host({.clock = Kernel::ClockMode::AutoAdvance});
  UsbDeviceStack stack;
  UsbPipeLayer layer(&stack.ref);
  layer.Configure(&DefaultInterfaceSelection);
  layer.StartMidiIn([](PVOID, ULONG, const UCHAR *, ULONG) {}, nullptr);
  for (auto _ : state) StepTenSeconds(host);
  state.counters["outstanding"] = static_cast<double>(stack.bus.OutstandingTransfers());
  layer.StopMidiIn();
  layer.Close();
}
BENCHMARK(IdleBus)->Unit(benchmark::kMillisecond)->Iterations(3);

void MidiTimerOnly(benchmark::State &state) {
  Kernel::InProcessHost host({.clock = Kernel::ClockMode::Stepped});
  KTIMER timer;
  KDPC dpc;
  KeInitializeTimer(&timer);
  KeInitializeDpc(
      &dpc, [](PKDPC, PVOID, PVOID, PVOID) {}, nullptr);
  LARGE_INTEGER due;
  due.QuadPart = -Ms;
  KeSetTimerEx(&timer, due, 1, &dpc);
  for (auto _ : state) StepTenSeconds(host);
  KeCancelTimer(&timer);
  KeFlushQueuedDpcs();
}
BENCHMARK(MidiTimerOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
