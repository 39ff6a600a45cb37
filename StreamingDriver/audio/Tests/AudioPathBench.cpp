// Sample conversion on the real-time path: one 1 ms period of 8 interleaved
// channels at 96 kHz (96 frames) for every pair of sample formats, copied and
// mixed, next to a plain memcpy of as many bytes as the larger of the two
// buffers of the pair, the physical limit, measured in the same run. Copies
// run with the byte-shuffle kernels and again with the portable loops alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <ChannelCopy.h>
#include <ConvertSamples.h>

namespace {

constexpr ULONG Channels = 8;
constexpr ULONG Frames = 96;
const LONG Formats[] = {2, -2, 3, -3, 4, -4};

ChannelMap PackedMap(LONG code) {
  ULONG size = static_cast<ULONG>(std::abs(code));
  ChannelMap map;
  map.Init(StreamLayout{1, 1, Channels * size, 0, Channels, 0, size, code});
  return map;
}

std::string FormatName(LONG code) {
  char text[8];
  std::snprintf(text, sizeof text, "%+d", static_cast<int>(code));
  return text;
}

void Convert(benchmark::State &state, LONG from, LONG to, bool mix, bool shuffle) {
  UseByteShuffleKernels(shuffle);
  ChannelMap source = PackedMap(from), destination = PackedMap(to);
  std::vector<UCHAR> in(source.bytesPerFrame * Frames), out(destination.bytesPerFrame * Frames);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<UCHAR>(i * 37 + 11);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<UCHAR>(i * 53 + 5);
  for (auto _ : state) {
    ConvertChannelRange(out.data(), in.data(), source, destination, 0, 0, Channels, Frames, mix);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * Frames);
  UseByteShuffleKernels(true);
}

void Memcpy(benchmark::State &state, size_t bytesPerSample) {
  std::vector<UCHAR> in(bytesPerSample * Channels * Frames, 1), out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * Frames);
}

int Register() {
  InitializeSampleConverters();
  for (size_t size : {2, 3, 4}) {
    std::string name = "Memcpy/" + std::to_string(size);
    benchmark::RegisterBenchmark(name.c_str(), Memcpy, size);
  }
  struct Variant {
    const char *name;
    bool mix;
    bool shuffle;
  };
  for (Variant variant :
       {Variant{"copy", false, true}, Variant{"copy-portable", false, false}, Variant{"mix", true, true}})
    for (LONG from : Formats)
      for (LONG to : Formats)
        benchmark::RegisterBenchmark(
            ("Convert/" + FormatName(from) + "/" + FormatName(to) + "/" + variant.name).c_str(), Convert, from, to,
            variant.mix, variant.shuffle);
  return 0;
}

[[maybe_unused]] const int registered = Register();

}  // namespace
