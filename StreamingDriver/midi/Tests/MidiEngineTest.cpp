// The MIDI engine with its port manager, a recording device-core owner and
// recording pins: the input paths (USB-MIDI packets and the byte stream),
// the poll, the running counts and the output path into the port codecs.
#include <MidiEngine.h>

#include <memory>
#include <random>
#include <vector>

#include "FakeDevice.h"
#include "KernelFixture.h"
#include "MidiEngineDoubles.h"

namespace {

using Event = RecordingPin::Event;
using Bytes = std::vector<UCHAR>;

class MidiEngineTest : public KernelFixture<> {
 protected:
  void SetUp() override { ASSERT_EQ(ports->SetPortConfig(DefaultMidiPortRecord), S_OK); }
  void TearDown() override {
    engine.reset();
    ports.reset();
    poll.reset();
    KernelFixture::TearDown();
  }

  // A running input stream on `port` owned by `pin`.
  MidiEventStream *RunInput(RecordingPin &pin, ULONG port) {
    MidiEventStream *stream = engine->CreateInStream(&pin, port);
    engine->SetInStreamRunning(stream, true);
    return stream;
  }
  LONG Input(ULONG port, std::initializer_list<UCHAR> packet) {
    UCHAR p[4] = {};
    std::copy(packet.begin(), packet.end(), p);
    return engine->OnMidiInput(0, 1000, port, p);
  }
  // A plain byte stream in packets of the vendor layout, `sizes` bytes each
  // (cycled).
  void InputBytes(ULONG port, const Bytes &bytes, const std::vector<ULONG> &sizes) {
    for (size_t at = 0, i = 0; at < bytes.size(); ++i) {
      ULONG n = std::min<ULONG>(sizes[i % sizes.size()], static_cast<ULONG>(bytes.size() - at));
      UCHAR p[4] = {static_cast<UCHAR>(19 + n)};
      std::copy_n(bytes.begin() + static_cast<long>(at), n, p + 1);
      engine->OnMidiInput(0, 1000, port, p);
      at += n;
    }
  }
  static std::vector<Bytes> ReadAll(MidiEventStream *stream) {
    std::vector<Bytes> events;
    for (;;) {
      UCHAR buffer[1024];
      ULONGLONG time;
      bool isMessage;
      LONG n = stream->Read(&time, buffer, sizeof buffer, &isMessage);
      if (n <= 0) return events;
      events.emplace_back(buffer, buffer + n);
    }
  }
  static std::vector<Bytes> Delivered(const RecordingPin &pin) {
    std::vector<Bytes> events;
    for (const Event &e : pin.delivered) events.push_back(e.bytes);
    return events;
  }

  FakeDevice device;
  std::unique_ptr<PassiveTimer> poll = std::make_unique<PassiveTimer>(&device.ref, 1, nullptr, nullptr);
  RecordingPortOwner owner;
  std::unique_ptr<MidiPortManager> ports = std::make_unique<MidiPortManager>(&owner, 2);
  std::unique_ptr<MidiEngine> engine = std::make_unique<MidiEngine>(ports.get(), poll.get());
};

TEST_F(MidiEngineTest, TheByteStreamBecomesMessagesAndSysExEntriesThatEndWithF7) {
  struct Case {
    const char *name;
    Bytes bytes;
    std::vector<Bytes> delivered;
    std::vector<Bytes> queued;
  };
  const Case cases[] = {
      {"running status", {0x90, 0x40, 0x7F, 0x40, 0x00}, {{0x90, 0x40, 0x7F}, {0x90, 0x40, 0x00}}, {}},
      {"one-byte and two-byte messages", {0xC1, 0x05, 0xF6, 0x07}, {{0xC1, 0x05}, {0xF6}}, {}},
      {"real time inside sysex", {0xF0, 0x01, 0xF8, 0x02, 0xF7}, {{0xF8}}, {{0xF0, 0x01, 0x02, 0xF7}}},
      // A status byte ends the system-exclusive message, which is closed with
      // 0xF7; the status byte starts the next message behind it.
      {"status inside sysex", {0xF0, 0x01, 0x02, 0x90, 0x3C, 0x64}, {}, {{0xF0, 0x01, 0x02, 0xF7}, {0x90, 0x3C, 0x64}}},
      {"data without status and undefined status", {0x01, 0xF4, 0x02, 0xB0, 0x07, 0x40}, {{0xB0, 0x07, 0x40}}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPin pin;
    MidiEventStream *stream = RunInput(pin, 0);
    InputBytes(0, c.bytes, {3, 2, 1});
    EXPECT_EQ(Delivered(pin), c.delivered);
    EXPECT_EQ(ReadAll(stream), c.queued);
    engine->DestroyInStream(stream);
  }
}

TEST_F(MidiEngineTest, SplitSysExOnBothPortsIsReadableOnlyAfterItsEndAndReadsBackExactly) {
  std::mt19937 random(14);
  Bytes sysEx[2];
  for (auto &s : sysEx) {
    s.push_back(0xF0);
    for (int i = 0; i < 300; ++i) s.push_back(static_cast<UCHAR>(random() & 0x7F));
    s.push_back(0xF7);
  }
  RecordingPin pins[2];
  MidiEventStream *streams[2] = {RunInput(pins[0], 0), RunInput(pins[1], 1)};
  // Port 0 as USB-MIDI packets (code index 4, then 5/6/7 at the end), port 1
  // as a byte stream cut at random; interleaved, last packets held back.
  std::vector<std::pair<ULONG, Bytes>> packets;
  for (size_t at = 0; at < sysEx[0].size(); at += 3) {
    size_t n = std::min<size_t>(3, sysEx[0].size() - at);
    bool last = at + n == sysEx[0].size();
    Bytes p = {static_cast<UCHAR>(last ? 4 + n : 4)};
    p.insert(p.end(), sysEx[0].begin() + static_cast<long>(at), sysEx[0].begin() + static_cast<long>(at + n));
    packets.emplace_back(0, p);
  }
  std::vector<std::pair<ULONG, Bytes>> bytePackets;
  for (size_t at = 0; at < sysEx[1].size();) {
    size_t n = std::min<size_t>(1 + random() % 3, sysEx[1].size() - at);
    Bytes p = {static_cast<UCHAR>(19 + n)};
    p.insert(p.end(), sysEx[1].begin() + static_cast<long>(at), sysEx[1].begin() + static_cast<long>(at + n));
    bytePackets.emplace_back(1, p);
    at += n;
  }
  auto send = [&](const std::pair<ULONG, Bytes> &p) {
    UCHAR packet[4] = {};
    std::copy(p.second.begin(), p.second.end(), packet);
    EXPECT_EQ(engine->OnMidiInput(0, 1000, p.first, packet), 0);
  };
  for (size_t i = 0; i + 1 < std::max(packets.size(), bytePackets.size()); ++i) {
    if (i + 1 < packets.size()) send(packets[i]);
    if (i + 1 < bytePackets.size()) send(bytePackets[i]);
  }
  host.StepBy(3 * Ms);
  for (int port = 0; port < 2; ++port) {
    EXPECT_FALSE(streams[port]->HasCompleteEvent());
    EXPECT_EQ(pins[port].announcements, 0);
  }
  send(packets.back());
  send(bytePackets.back());
  host.StepBy(Ms);
  for (int port = 0; port < 2; ++port) {
    SCOPED_TRACE(port);
    EXPECT_GE(pins[port].announcements, 1);
    EXPECT_TRUE(pins[port].delivered.empty());
    EXPECT_EQ(ReadAll(streams[port]), std::vector<Bytes>{sysEx[port]});
  }
}

// A real-time byte between the packets of a system-exclusive message must
// not end it: the continuation joins the open message, whether the pin took
// the real-time byte at once or it was queued behind the message.
TEST_F(MidiEngineTest, RealTimeInsideSysExArrivesOnceAndTheSysExStaysWhole) {
  for (bool takes : {true, false}) {
    SCOPED_TRACE(takes ? "pin takes" : "pin refuses");
    RecordingPin pin(takes);
    MidiEventStream *stream = RunInput(pin, 0);
    Input(0, {0x04, 0xF0, 0x01, 0x02});
    Input(0, {0x0F, 0xF8});
    Input(0, {0x04, 0x03, 0x04, 0x05});
    Input(0, {0x06, 0x06, 0xF7});
    std::vector<Bytes> all = Delivered(pin);
    for (Bytes &b : ReadAll(stream)) all.push_back(b);
    std::vector<Bytes> whole = {{0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xF7}};
    if (takes)
      whole.insert(whole.begin(), Bytes{0xF8});
    else
      whole.push_back({0xF8});
    EXPECT_EQ(all, whole);
    engine->DestroyInStream(stream);
  }
}

TEST_F(MidiEngineTest, MessagesBehindQueuedEventsWaitAndThePollAnnouncesThem) {
  RecordingPin pin;
  MidiEventStream *stream = RunInput(pin, 1);
  Input(1, {0x04, 0xF0, 0x7E, 0x7F});
  Input(1, {0x06, 0x01, 0xF7});
  Input(1, {0x09, 0x90, 0x3C, 0x64});
  Input(0, {0x09, 0x90, 0x3E, 0x64});
  EXPECT_TRUE(pin.delivered.empty());
  EXPECT_EQ(pin.announcements, 0);
  host.StepBy(Ms);
  EXPECT_GE(pin.announcements, 1);
  EXPECT_EQ(ReadAll(stream), (std::vector<Bytes>{{0xF0, 0x7E, 0x7F, 0x01, 0xF7}, {0x90, 0x3C, 0x64}}));
}

TEST_F(MidiEngineTest, RunningStreamsStartMidiAndThePollAndTheLastStopEndsThem) {
  RecordingPin in, out;
  MidiEventStream *input = engine->CreateInStream(&in, 0);
  MidiOutStream *output = engine->CreateOutStream(&out, 0);
  EXPECT_EQ(Input(0, {0x09, 0x90, 0x3C, 0x64}), -1);
  EXPECT_EQ(engine->SetInStreamRunning(input, true), 0);
  EXPECT_EQ(engine->SetInStreamRunning(input, true), 1);
  EXPECT_TRUE(poll->IsArmed());
  EXPECT_EQ(owner.enables, std::vector<ULONG>{1});
  output->SetData(0, nullptr, 0);
  engine->SendOutput(output);
  EXPECT_EQ(engine->SetInStreamRunning(input, false), 0);
  EXPECT_FALSE(poll->IsArmed());
  EXPECT_TRUE(engine->HasPendingOutput());
  // Device input while only an output stream runs (an echo) is dropped
  // without refusing it, so MIDI output keeps running.
  EXPECT_EQ(Input(0, {0x09, 0x90, 0x3C, 0x64}), 0);
  EXPECT_EQ(engine->StopOutStream(output), 0);
  EXPECT_EQ(engine->StopOutStream(output), 1);
  EXPECT_EQ(owner.enables, (std::vector<ULONG>{1, 0}));
  EXPECT_FALSE(engine->HasPendingOutput());
  engine->DestroyInStream(input);
  engine->DestroyOutStream(output);
}

TEST_F(MidiEngineTest, AConfigurationChangeReachesStreamsOfAnotherIdAndStaleInputIsRefused) {
  RecordingPin pins[2];
  MidiEventStream *streams[2] = {RunInput(pins[0], 0), RunInput(pins[1], 1)};
  MidiPortRecord next = DefaultMidiPortRecord;
  next.id = 5;
  ASSERT_EQ(ports->SetPortConfig(next), S_OK);
  EXPECT_EQ(owner.formats.back(), 5u);
  for (RecordingPin &pin : pins) EXPECT_EQ(pin.formatChanges, 1);
  UCHAR packet[4] = {0x09, 0x90, 0x3C, 0x64};
  EXPECT_EQ(engine->OnMidiInput(0, 1000, 0, packet), -1);
  for (RecordingPin &pin : pins) {
    EXPECT_EQ(pin.formatChanges, 2);
    EXPECT_TRUE(pin.delivered.empty());
  }
  next.inputPortCount = 3;
  EXPECT_EQ(ports->SetPortConfig(next), E_FAIL);
  for (MidiEventStream *s : streams) s->configurationId = 5;
  EXPECT_EQ(ports->OnInput(1, 1000, packet), 0);
  EXPECT_EQ(Delivered(pins[1]), (std::vector<Bytes>{{0x90, 0x3C, 0x64}}));
}

TEST_F(MidiEngineTest, OutputGoesThroughThePortCodecAndAGoneStreamLeavesNothingBehind) {
  RecordingPin pin;
  MidiOutStream *stream = engine->CreateOutStream(&pin, 1);
  UCHAR packet[4];
  LONGLONG wait;
  EXPECT_EQ(ports->EmitOutput(1, 0, packet, &wait), MidiPortManager::NoClient);
  EXPECT_EQ(ports->EmitOutput(2, 0, packet, &wait), E_INVALIDARG);
  const UCHAR notes[] = {0x90, 0x3C, 0x64, 0x3E, 0x64, 0xFE};
  stream->SetData(10, notes, sizeof notes);
  EXPECT_EQ(engine->SendOutput(stream), S_OK);
  std::vector<Bytes> sent;
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  for (;;) {
    EXPECT_EQ(ports->EmitOutput(1, 10, packet, &wait), S_OK);
    if (packet[0] == UsbMidiCodec::Empty) break;
    sent.emplace_back(packet, packet + 4);
  }
  KeLowerIrql(old);
  EXPECT_EQ(sent, (std::vector<Bytes>{{0x05, 0xFE, 0, 0}, {0x09, 0x90, 0x3C, 0x64}, {0x09, 0x90, 0x3E, 0x64}}));
  // An unfinished system-exclusive message reads from the pin's buffer: it
  // goes, and the buffer comes back, when the stream is destroyed.
  const UCHAR sysEx[] = {0xF0, 0x01, 0x02};
  stream->SetData(20, sysEx, sizeof sysEx);
  EXPECT_EQ(engine->SendOutput(stream), 1);
  stream->configurationId = 9;
  EXPECT_EQ(engine->SendOutput(stream), E_PENDING);
  engine->DestroyOutStream(stream);
  EXPECT_EQ(pin.returned, std::vector<const UCHAR *>{sysEx});
  RecordingPin other;
  MidiOutStream *again = engine->CreateOutStream(&other, 1);
  again->SetData(0, nullptr, 0);
  engine->SendOutput(again);
  EXPECT_EQ(ports->EmitOutput(1, 100, packet, &wait), S_OK);
  EXPECT_EQ(packet[0], UsbMidiCodec::Empty);
  engine->DestroyOutStream(again);
}

// Output a stream handed over before it stopped still goes out: the port
// keeps answering packets instead of "no client" until its codec is empty,
// and device input meanwhile (the echo of that output) is dropped without
// refusing it, which would end MIDI streaming.
TEST_F(MidiEngineTest, OutputQueuedBeforeTheLastStreamStoppedStillGoesOut) {
  RecordingPin pin;
  MidiOutStream *stream = engine->CreateOutStream(&pin, 1);
  const UCHAR notes[] = {0x90, 0x3C, 0x64, 0x3E, 0x64};
  stream->SetData(50, notes, sizeof notes);
  EXPECT_EQ(engine->SendOutput(stream), S_OK);
  EXPECT_EQ(engine->StopOutStream(stream), 0);
  engine->DestroyOutStream(stream);
  EXPECT_FALSE(engine->HasPendingOutput());
  UCHAR packet[4];
  LONGLONG wait;
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  EXPECT_EQ(ports->EmitOutput(0, 50, packet, &wait), MidiPortManager::NoClient) << "port 0 holds nothing";
  EXPECT_EQ(ports->EmitOutput(1, 10, packet, &wait), S_OK) << "not due yet, still held";
  EXPECT_EQ(packet[0], UsbMidiCodec::Empty);
  UCHAR echo[4] = {0x09, 0x90, 0x3C, 0x64};
  EXPECT_EQ(ports->OnInput(1, 1000, echo), 0);
  std::vector<Bytes> sent;
  for (HRESULT result; (result = ports->EmitOutput(1, 50, packet, &wait)) == S_OK && packet[0] != UsbMidiCodec::Empty;)
    sent.emplace_back(packet, packet + 4);
  EXPECT_EQ(sent, (std::vector<Bytes>{{0x09, 0x90, 0x3C, 0x64}, {0x09, 0x90, 0x3E, 0x64}}));
  EXPECT_EQ(ports->EmitOutput(1, 50, packet, &wait), MidiPortManager::NoClient);
  EXPECT_EQ(ports->OnInput(1, 1000, echo), -1);
  KeLowerIrql(old);
}

}  // namespace
