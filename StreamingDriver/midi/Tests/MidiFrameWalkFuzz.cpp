// libFuzzer entry for the walk of a MIDI-out frame, which any application
// writes: the first byte picks the format (music or DirectMusic), the rest
// is the frame's used data, in memory of exactly that size. Every event
// must lie within the data, in order, and the walk must end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <MidiFrameWalk.h>

namespace {

void Require(bool condition, const char *broken) {
  if (condition) return;
  std::fprintf(stderr, "MidiFrameWalkFuzz: %s\n", broken);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  auto format = (data[0] & 1) != 0 ? MidiFrameWalk::DirectMusic : MidiFrameWalk::Music;
  size_t used = size - 1;
  std::unique_ptr<UCHAR[]> frame(new UCHAR[used == 0 ? 1 : used]);
  std::memcpy(frame.get(), data + 1, used);
  MidiFrameWalk walk(format, frame.get(), static_cast<ULONG>(used));
  MidiFrameWalk::Event event;
  const UCHAR *previous = frame.get();
  size_t events = 0;
  while (walk.Next(&event)) {
    Require(event.bytes >= previous && event.bytes + event.length <= frame.get() + used, "an event outside the data");
    Require(++events <= used / 8 + 1, "more events than the data holds");
    previous = event.bytes + event.length;
    volatile UCHAR sink = 0;
    for (ULONG i = 0; i < event.length; ++i) sink = sink ^ event.bytes[i];
  }
  return 0;
}
