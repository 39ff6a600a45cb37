// libFuzzer entry for the driver's two MIDI parsers, picked by the input's
// first byte (even: out, odd: in).
// - Out, the MIDI byte parser: the rest is writes, each a header byte (its
//   top bit picks one of two sources, the rest the write's length) and the
//   bytes, parsed by the USB-MIDI codec at increasing times while 1 ms ticks
//   emit packets between them. A packet carries the bytes its code index
//   says, zero after them; a channel message's code index is its status
//   nibble. A write's buffer comes back at most once and is freed then, so
//   that AddressSanitizer sees any later read of it.
// - In, the USB-MIDI packet decoder: the rest is packets of four bytes,
//   code first, into a MIDI IN stream whose pin takes or refuses what is
//   offered (the second byte's low bit); a packet whose code byte has its
//   top bit set reads an event out into a buffer as long as the packet's
//   next byte says. An event read is never longer than the buffer; what is
//   left reads out in the end.
// Every input leaves no pool behind.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include <kernel/Host.h>

#include "MidiEventStream.h"
#include "UsbMidiCodec.h"
#include "UsbMidiPacket.h"

namespace {

constexpr LONGLONG kMs = Kernel::TimeUnitsPerMillisecond;

Kernel::InProcessHost &Host() {
  static Kernel::InProcessHost host{Kernel::HostOptions{}};
  return host;
}

size_t LivePoolBlocks() {
  size_t blocks = 0;
  for (const auto &[tag, usage] : Host().GetPool().Usage()) blocks += usage.liveBlocks;
  return blocks;
}

void Require(bool condition) {
  if (!condition) std::abort();
}

// The writer of one MIDI OUT stream: owns what it wrote, and frees a buffer
// when the codec hands it back (once only), so that AddressSanitizer sees
// any later read of it.
class Writer : public MidiOutSource {
 public:
  void ReturnBuffer(const UCHAR *buffer) override {
    auto found = written_.find(buffer);
    Require(found != written_.end());
    written_.erase(found);
  }
  const UCHAR *Write(const uint8_t *bytes, size_t length) {
    auto buffer = std::make_unique<UCHAR[]>(length + 1);
    std::memcpy(buffer.get(), bytes, length);
    return written_.emplace(buffer.get(), std::move(buffer)).first->first;
  }

 private:
  std::map<const UCHAR *, std::unique_ptr<UCHAR[]>> written_;
};

void CheckPacket(const UCHAR packet[4]) {
  const UCHAR codeIndex = packet[0] & 0x0F;
  Require(packet[0] >> 4 == 0 && codeIndex >= 2);
  for (UCHAR i = 1 + MidiBytesForCodeIndex(codeIndex); i < 4; ++i) Require(packet[i] == 0);
  if (codeIndex >= 0x8 && codeIndex <= 0xE) Require(packet[1] >> 4 == codeIndex);
}

// The device core's timer: packets while they come with no wait.
void Tick(UsbMidiCodec &codec, LONGLONG now) {
  for (int packets = 0;; ++packets) {
    Require(packets < 100000);
    UCHAR packet[4];
    LONGLONG wait = 0;
    if (FAILED(codec.EmitPackets(now, packet, &wait)) || packet[0] == UsbMidiCodec::Empty) return;
    CheckPacket(packet);
    if (wait != 0) return;
  }
}

void FuzzOut(const uint8_t *data, size_t size) {
  UsbMidiCodec codec;
  codec.Init();
  Writer writers[2];
  LONGLONG now = 1000 * kMs;
  size_t at = 0;
  while (at < size) {
    Writer &writer = writers[data[at] >> 7];
    const size_t length = std::min<size_t>(data[at] & 0x7F, size - at - 1);
    const UCHAR *buffer = writer.Write(data + at + 1, length);
    at += 1 + length;
    const HRESULT parsed = codec.ParseBytes(now, buffer, static_cast<ULONG>(length), &writer);
    Require(parsed == 0 || parsed == 1);
    Tick(codec, now);
    now += kMs;
  }
  for (int t = 0; t < 4; ++t) Tick(codec, now + t * kMs);
  for (Writer &writer : writers) codec.RemoveSource(&writer);
  codec.Destroy();
}

class Pin : public MidiStreamClient {
 public:
  explicit Pin(bool takes) : takes_(takes) {}
  LONG DeliverEvent(MidiStreamNode *, ULONGLONG, const UCHAR *, ULONG length, bool) override {
    Require(length >= 1 && length <= 3);
    return takes_ ? 0 : 1;
  }
  void OnDataAvailable(MidiStreamNode *) override {}
  void OnFormatChange(MidiStreamNode *) override {}
  void OnBufferReturned(MidiStreamNode *, const UCHAR *) override {}

 private:
  bool takes_;
};

// Bytes read; a short message larger than the buffer stays and is refused.
LONG ReadOne(MidiEventStream &stream, ULONG size) {
  UCHAR buffer[256];
  ULONGLONG time = 0;
  bool isMessage = false;
  const LONG read = stream.Read(&time, buffer, size, &isMessage);
  Require((read >= 0 && static_cast<ULONG>(read) <= size) || (read == E_INVALIDARG && isMessage));
  return read;
}

void FuzzIn(const uint8_t *data, size_t size) {
  if (size == 0) return;
  Pin pin(data[0] & 1);
  MidiEventStream *stream = MidiEventStream::Create(&pin, 0, 1);
  Require(stream != nullptr);
  ULONGLONG time = 1000 * kMs;
  for (size_t at = 1; at + 4 <= size; at += 4) {
    UCHAR packet[4] = {static_cast<UCHAR>(data[at] & 0x1F), data[at + 1], data[at + 2], data[at + 3]};
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    stream->OnInput(time, packet);
    KeLowerIrql(old);
    if (data[at] & 0x80) ReadOne(*stream, 1 + data[at + 1] % 256);
    time += kMs / 4;
  }
  for (int events = 0; ReadOne(*stream, 256) != 0; ++events) Require(events < 100000);
  MidiEventStream::Destroy(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const size_t poolBefore = LivePoolBlocks();
  (data[0] & 1 ? FuzzIn : FuzzOut)(data + 1, size - 1);
  Require(LivePoolBlocks() == poolBefore);
  return 0;
}
