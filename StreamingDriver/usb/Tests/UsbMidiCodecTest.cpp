// The USB-MIDI codec and the MIDI IN queues.
#include <array>
#include <random>
#include <vector>

#include <KernelFixture.h>
#include <gtest/gtest.h>

#include "MidiEventQueue.h"
#include "PoolTags.h"
#include "UsbMidiCodec.h"

namespace {

using Packet = std::array<UCHAR, 4>;
using Packets = std::vector<Packet>;

class RecordingSource : public MidiOutSource {
 public:
  void ReturnBuffer(const UCHAR *buffer) override { returned.push_back(buffer); }
  std::vector<const UCHAR *> returned;
};

class UsbMidiCodecTest : public KernelFixture<> {
 protected:
  void SetUp() override { codec.Init(); }
  void TearDown() override {
    codec.Destroy();
    KernelFixture::TearDown();
  }

  // The device core's timer: packets while they come with no wait, over
  // `ticks` 1 ms ticks.
  Packets Emit(int ticks = 4) {
    Packets out;
    for (int t = 0; t < ticks; ++t)
      for (;;) {
        Packet p;
        LONGLONG wait;
        codec.EmitPackets(now + t * Ms, p.data(), &wait);
        if (p[0] != 0xFF) out.push_back(p);
        if (p[0] == 0xFF || wait != 0) break;
      }
    return out;
  }

  UsbMidiCodec codec;
  RecordingSource source;
  LONGLONG now = 1'000 * Ms;
};

struct CodecCase {
  const char *name;
  std::vector<UCHAR> bytes;
  Packets packets;
};

class UsbMidiCodecCaseTest : public UsbMidiCodecTest, public ::testing::WithParamInterface<CodecCase> {};

TEST_P(UsbMidiCodecCaseTest, ProducesTheExactPackets) {
  const auto &bytes = GetParam().bytes;
  ASSERT_GE(codec.ParseBytes(now, bytes.data(), static_cast<ULONG>(bytes.size()), &source), 0);
  EXPECT_EQ(Emit(), GetParam().packets);
  // Every system-exclusive buffer comes back once.
  bool sysEx = std::find(bytes.begin(), bytes.end(), 0xF0) != bytes.end();
  EXPECT_EQ(source.returned.size(), sysEx ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsbMidiCodecCaseTest,
    ::testing::Values(
        CodecCase{
            "RunningStatus", {0x90, 0x3C, 0x64, 0x3E, 0x64}, {{0x09, 0x90, 0x3C, 0x64}, {0x09, 0x90, 0x3E, 0x64}}},
        CodecCase{
            "SysExSix", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, {{0x04, 0xF0, 0x7E, 0x7F}, {0x07, 0x09, 0x01, 0xF7}}},
        CodecCase{"SysExThree", {0xF0, 0x01, 0xF7}, {{0x07, 0xF0, 0x01, 0xF7}}},
        CodecCase{"SysExTwo", {0xF0, 0xF7}, {{0x06, 0xF0, 0xF7, 0x00}}},
        CodecCase{"SysExFour", {0xF0, 0x01, 0x02, 0xF7}, {{0x04, 0xF0, 0x01, 0x02}, {0x05, 0xF7, 0x00, 0x00}}},
        CodecCase{"RealTimeInsideSysEx",
                  {0xF0, 0x01, 0xF8, 0x02, 0xF7},
                  {{0x05, 0xF8, 0x00, 0x00}, {0x04, 0xF0, 0x01, 0x02}, {0x05, 0xF7, 0x00, 0x00}}},
        CodecCase{"DataBeforeStatusDropped", {0x3C, 0x64, 0x90, 0x3C, 0x64}, {{0x09, 0x90, 0x3C, 0x64}}},
        CodecCase{"UndefinedStatusLosesItsData",
                  {0xF9, 0x01, 0x02, 0xFD, 0x03, 0x90, 0x3C, 0x64},
                  {{0x09, 0x90, 0x3C, 0x64}}},
        CodecCase{"ProgramChangeAndCommon",
                  {0xC0, 0x05, 0xF1, 0x10, 0xF2, 0x01, 0x02},
                  {{0x0C, 0xC0, 0x05, 0x00}, {0x02, 0xF1, 0x10, 0x00}, {0x03, 0xF2, 0x01, 0x02}}},
        // Decided: a system-exclusive message cut short by a status byte is
        // sent as far as it got, its last packet ending it without 0xF7, and
        // the message that cut it follows.
        CodecCase{"SysExCutShort",
                  {0xF0, 0x01, 0x02, 0x03, 0x04, 0x90, 0x3C, 0x64},
                  {{0x04, 0xF0, 0x01, 0x02}, {0x06, 0x03, 0x04, 0x00}, {0x09, 0x90, 0x3C, 0x64}}},
        // Decided: two messages in one buffer give it back once.
        CodecCase{"TwoSysExInOneBuffer",
                  {0xF0, 0x01, 0xF7, 0xF0, 0x02, 0xF7},
                  {{0x07, 0xF0, 0x01, 0xF7}, {0x07, 0xF0, 0x02, 0xF7}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(UsbMidiCodecTest, ASysExSplitOverTwoWritesCarriesBytesIntoTheNextPacket) {
  const UCHAR first[] = {0xF0, 0x01, 0x02, 0x03, 0x04};
  const UCHAR second[] = {0x05, 0xF7};
  EXPECT_EQ(codec.ParseBytes(now, first, sizeof first, &source), 1);
  EXPECT_EQ(Emit(1), (Packets{{0x04, 0xF0, 0x01, 0x02}}));
  EXPECT_EQ(source.returned, (std::vector<const UCHAR *>{first}));
  EXPECT_EQ(codec.ParseBytes(now, second, sizeof second, &source), 1);
  EXPECT_EQ(Emit(), (Packets{{0x04, 0x03, 0x04, 0x05}, {0x05, 0xF7, 0x00, 0x00}}));
  EXPECT_EQ(source.returned, (std::vector<const UCHAR *>{first, second}));
}

// An undefined real-time status byte (0xF9, 0xFD) that ends a write is an
// unfinished message like any other: it waits for the next write, is never
// sent as a packet, and the next write finds it where it left it.
TEST_F(UsbMidiCodecTest, UndefinedRealTimeStatusEndingAWriteWaitsAndIsNeverSent) {
  for (UCHAR status : {0xF9, 0xFD}) {
    const UCHAR first[] = {status};
    const UCHAR second[] = {0x01, 0x02, 0x90, 0x3C, 0x64};
    EXPECT_EQ(codec.ParseBytes(now, first, sizeof first, &source), 0);
    EXPECT_EQ(Emit(), Packets{}) << int{status};
    EXPECT_EQ(codec.ParseBytes(now, second, sizeof second, &source), 0);
    EXPECT_EQ(Emit(), (Packets{{0x09, 0x90, 0x3C, 0x64}})) << int{status};
  }
}

TEST_F(UsbMidiCodecTest, MessagesGoOutInDueOrderAndEqualTimesInWriteOrder) {
  const UCHAR late[] = {0x90, 0x01, 0x01};
  const UCHAR a[] = {0x90, 0x02, 0x02};
  const UCHAR b[] = {0x80, 0x03, 0x03};
  codec.ParseBytes(now + 2 * Ms, late, 3, &source);
  codec.ParseBytes(now, a, 3, &source);
  codec.ParseBytes(now, b, 3, &source);
  EXPECT_EQ(Emit(1), (Packets{{0x09, 0x90, 0x02, 0x02}, {0x08, 0x80, 0x03, 0x03}}));
  EXPECT_EQ(codec.NextDueTime(), now + 2 * Ms);
  EXPECT_EQ(Emit(3), (Packets{{0x09, 0x90, 0x01, 0x01}}));
}

// Decided: a write whose message cannot be allocated reports E_OUTOFMEMORY
// and drops the rest of the write; what was queued before stays.
TEST_F(UsbMidiCodecTest, AllocationFailureDropsTheRestOfTheWrite) {
  const UCHAR bytes[] = {0x90, 0x3C, 0x64, 0xF0, 0x01, 0x02};
  host.GetPool().InjectFailures(StreamingObjectTag, 1, 1);
  EXPECT_EQ(codec.ParseBytes(now, bytes, sizeof bytes, &source), E_OUTOFMEMORY);
  host.GetPool().ClearInjection();
  EXPECT_EQ(Emit(), (Packets{{0x09, 0x90, 0x3C, 0x64}}));
  EXPECT_EQ(codec.ParseBytes(now, nullptr, 0, nullptr), E_INVALIDARG);
}

TEST_F(UsbMidiCodecTest, RemoveIncompleteDropsTheSourcesUnfinishedMessagesAndReturnsBuffers) {
  const UCHAR sysEx[] = {0xF0, 0x01};
  const UCHAR note[] = {0x90, 0x3C};
  codec.ParseBytes(now, sysEx, sizeof sysEx, &source);
  RecordingSource other;
  codec.ParseBytes(now, note, sizeof note, &other);
  codec.RemoveIncomplete(&source);
  EXPECT_EQ(source.returned, (std::vector<const UCHAR *>{sysEx}));
  EXPECT_EQ(source.pending, nullptr);
  EXPECT_NE(other.pending, nullptr);
  EXPECT_TRUE(Emit().empty());
}

// ---- MIDI IN queues ----

class MidiEventQueueTest : public KernelFixture<> {
 protected:
  void SetUp() override { queue.Init(); }
  void TearDown() override {
    queue.Clear();
    KernelFixture::TearDown();
  }
  std::vector<UCHAR> PopAll(ULONG piece) {
    std::vector<UCHAR> out;
    UCHAR buffer[512];
    ULONGLONG time;
    bool isShort;
    LONG n;
    while ((n = queue.Pop(&time, buffer, piece, &isShort)) > 0) out.insert(out.end(), buffer, buffer + n);
    return out;
  }
  MidiEventQueue queue;
};

TEST_F(MidiEventQueueTest, HoldsAtMost255Events) {
  const UCHAR note[] = {0x90, 0x3C, 0x64};
  for (int i = 0; i < 256; ++i) EXPECT_EQ(queue.Push(i, note, 3, true), S_OK);
  ULONGLONG time = 0;
  UCHAR buffer[3];
  bool isShort;
  int popped = 0;
  while (queue.Pop(&time, buffer, sizeof buffer, &isShort) == 3) ++popped;
  EXPECT_EQ(popped, 255);
  EXPECT_EQ(time, 254u);
  EXPECT_EQ(queue.Pop(&time, buffer, 2, &isShort), E_FAIL);
  EXPECT_EQ(queue.Push(0, note, 0, true), E_INVALIDARG);
}

TEST_F(MidiEventQueueTest, SysExWrittenAndReadInRandomPiecesComesBackExactly) {
  std::mt19937 random(1212);
  struct Case {
    size_t length;
    ULONG maxPiece;
  };
  for (Case c : {Case{2, 1}, Case{300, 7}, Case{1000, 300}, Case{5000, 64}}) {
    std::vector<UCHAR> message{0xF0};
    for (size_t i = 1; i + 1 < c.length; ++i) message.push_back(static_cast<UCHAR>(random() & 0x7F));
    message.push_back(0xF7);
    const UCHAR note[] = {0x80, 0x01, 0x02};
    for (size_t at = 0; at < message.size();) {
      size_t n = std::min<size_t>(message.size() - at, 1 + random() % c.maxPiece);
      ASSERT_EQ(queue.Push(1, message.data() + at, static_cast<ULONG>(n), false), S_OK);
      at += n;
    }
    queue.Push(2, note, 3, true);
    std::vector<UCHAR> back;
    UCHAR buffer[512];
    ULONGLONG time;
    bool isShort = true;
    LONG n;
    while ((n = queue.Pop(&time, buffer, 1 + random() % 100, &isShort)) >= 0 && !isShort)
      back.insert(back.end(), buffer, buffer + n);
    EXPECT_EQ(back, message) << c.length;
    EXPECT_EQ(std::vector<UCHAR>(buffer, buffer + 3), std::vector<UCHAR>(note, note + 3));
  }
}

// Fault fix: continuation bytes whose start was dropped (full queue) or
// ended do not attach to an unrelated event.
TEST_F(MidiEventQueueTest, ContinuationsWithoutAnOpenSysExAreDropped) {
  const UCHAR note[] = {0x90, 0x3C, 0x64};
  const UCHAR start[] = {0xF0, 0x01};
  const UCHAR rest[] = {0x02, 0xF7};
  for (int i = 0; i < 255; ++i) queue.Push(i, note, 3, true);
  queue.Push(0, start, 2, false);  // dropped: full
  UCHAR buffer[8];
  ULONGLONG time;
  bool isShort;
  queue.Pop(&time, buffer, sizeof buffer, &isShort);
  queue.Push(0, rest, 2, false);
  EXPECT_EQ(PopAll(8).size(), 254u * 3);

  // A system-exclusive event the writer left without 0xF7 still comes out,
  // and does not hold up the events behind it.
  queue.Push(0, start, 2, false);
  queue.Push(0, note, 3, true);
  queue.Push(0, rest, 2, false);
  EXPECT_EQ(PopAll(8), (std::vector<UCHAR>{0xF0, 0x01, 0x90, 0x3C, 0x64}));
}

}  // namespace
