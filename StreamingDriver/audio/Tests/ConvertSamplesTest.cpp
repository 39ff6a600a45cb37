/*
 * Tests ConvertSamples, which converts or mixes a run of channels over a number of frames between
 * two channel layouts and sample formats. A table of hand-worked single samples pins the defined
 * results. The other tests compare the converter with the plain model in SampleReference.h over
 * boundary values, random padded layouts, 24-bit buffers, offsets past 255, and every length and
 * alignment with both kernel choices. Buffers are ExactBuffer blocks, so an access past the end
 * shows up under AddressSanitizer. A kernel-host fixture runs the vector path at raised IRQL.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <ConvertSamples.h>
#include <KernelFixture.h>

#include "SampleReference.h"

namespace {

using reference::AllFormats;
using reference::ExactBuffer;
using reference::PackedMap;
using Bytes = std::vector<UCHAR>;

// One sample of one format converted or mixed into one destination sample.
Bytes ConvertOne(LONG from, const Bytes &source, LONG to, Bytes destination, bool mix) {
  // Converts channel 0 to channel 0 for one frame. The destination is taken by value, so each call
  // starts from the case's own bytes, and a mix reads them as the second operand.
  ConvertSamples(source.data(), destination.data(), PackedMap(1, from), PackedMap(1, to), 0, 0, 1, 1, mix);
  return destination;
}

// Expected bytes are worked out by hand from the format rules, so this test does not lean on the
// reference model. For example, "mix into big-endian 24" decodes 0x10000000 and 0x20000000. Both
// are positive, so the result is their sum 0x30000000 less the product divided by 0x7FFFFFFF,
// which is 0x04000000. That gives 0x2C000000, stored as 2C 00 00.
TEST(ConvertSamples, DefinedResults) {
  struct Case {
    const char *what;
    LONG from;
    Bytes source;
    LONG to;
    Bytes destination;
    bool mix;
    Bytes expected;
  } cases[] = {
      {"32 to marked word", 4, {0x78, 0x56, 0x34, 0x12}, -4, {0, 0, 0, 0}, false, {0x40, 0x12, 0x34, 0x56}},
      {"negative gets marker FF", 4, {0, 0, 0, 0x80}, -4, {0, 0, 0, 0}, false, {0xFF, 0x80, 0, 0}},
      {"marked copy keeps the marker", -4, {0x12, 0xAB, 0xCD, 0xEF}, -4, {0, 0, 0, 0}, false, {0x12, 0xAB, 0xCD, 0xEF}},
      {"marked mix writes a fresh marker", -4, {0x12, 0, 0, 1}, -4, {0x99, 0, 0, 0}, true, {0x40, 0, 0, 1}},
      {"marked mix of negatives", -4, {0x00, 0xFF, 0xFF, 0xFF}, -4, {0x40, 0, 0, 0}, true, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"marker dropped to 32", -4, {0x77, 0x12, 0x34, 0x56}, 4, {1, 2, 3, 4}, false, {0, 0x56, 0x34, 0x12}},
      {"full scale positive, 32",
       4,
       {0xFF, 0xFF, 0xFF, 0x7F},
       4,
       {0xFF, 0xFF, 0xFF, 0x7F},
       true,
       {0xFF, 0xFF, 0xFF, 0x7F}},
      {"full scale positive, 16", 2, {0xFF, 0x7F}, 2, {0xFF, 0x7F}, true, {0xFF, 0x7F}},
      {"full scale negative, 32", 4, {0, 0, 0, 0x80}, 4, {0, 0, 0, 0x80}, true, {0, 0, 0, 0x80}},
      {"full scale negative, big-endian 16", -2, {0x80, 0}, -2, {0x80, 0}, true, {0x80, 0}},
      {"opposite signs add", 4, {0, 0, 0, 0x40}, 4, {0, 0, 0, 0xF0}, true, {0, 0, 0, 0x30}},
      {"zero leaves the other", 4, {0, 0, 0, 0}, 4, {0x21, 0x43, 0x65, 0x87}, true, {0x21, 0x43, 0x65, 0x87}},
      {"16 to 24 appends a zero byte", 2, {0x34, 0x12}, 3, {9, 9, 9}, false, {0, 0x34, 0x12}},
      {"32 to 24 keeps the top bytes", 4, {0x78, 0x56, 0x34, 0x12}, 3, {0, 0, 0}, false, {0x56, 0x34, 0x12}},
      {"24 to 16 drops the low byte", 3, {0xFF, 0x34, 0x12}, 2, {0, 0}, false, {0x34, 0x12}},
      {"big-endian 24 read most significant first",
       -3,
       {0x12, 0x34, 0x56},
       4,
       {0, 0, 0, 0},
       false,
       {0, 0x56, 0x34, 0x12}},
      {"mix into big-endian 24", -3, {0x10, 0, 0}, -3, {0x20, 0, 0}, true, {0x2C, 0, 0}},
      {"16 to big-endian 32 word", 2, {0x00, 0x80}, -4, {0, 0, 0, 0}, false, {0xFF, 0x80, 0, 0}},
      {"to big-endian 16", 4, {0x78, 0x56, 0x34, 0x12}, -2, {0, 0}, false, {0x12, 0x34}},
  };
  // The case name is streamed into the failure message, so a mismatch names its row.
  for (const Case &c : cases) EXPECT_EQ(ConvertOne(c.from, c.source, c.to, c.destination, c.mix), c.expected) << c.what;
}

// Samples at and around full scale, zero and the 16- and 24-bit steps, in
// every pair of formats, copied and mixed over every destination sample.
TEST(ConvertSamples, EveryPairOverBoundarySamples) {
  // There are fifteen values: zero, ±1, both full scales, values on the 16- and 24-bit steps, and
  // two mixed patterns. When they are encoded into 16- or 24-bit formats, the low bits are cut
  // off, so each format sees its own rounding of them.
  const LONG boundaries[] = {0,
                             1,
                             -1,
                             0x7FFFFFFF,
                             LONG(0x80000000),
                             0x00000100,
                             -0x100,
                             0x00010000,
                             -0x10000,
                             0x7FFF0000,
                             LONG(0x80008000),
                             0x40000000,
                             -0x40000000,
                             0x12345678,
                             LONG(0xEDCBA987)};
  // count is both the channel count and the frame count, so the rotation below gives 15 × 15
  // pairs.
  constexpr ULONG count = sizeof boundaries / sizeof boundaries[0];
  for (LONG from : AllFormats)
    for (LONG to : AllFormats)
      for (bool mix : {false, true}) {
        // Both sides are packed and interleaved, so sample c of frame f sits at f * bytesPerFrame
        // + c * abs(code).
        ChannelMap sourceMap = PackedMap(count, from), destinationMap = PackedMap(count, to);
        ExactBuffer source(sourceMap.bytesPerFrame * count), destination(destinationMap.bytesPerFrame * count);
        // Frame f pairs source sample c with destination sample (c + f) mod count.
        for (ULONG f = 0; f < count; ++f)
          for (ULONG c = 0; c < count; ++c) {
            // Encode into -4 writes a fresh marker byte, so the source bytes always carry the
            // marker the encoder chooses.
            reference::Encode(from, boundaries[c], source.data.get() + f * sourceMap.bytesPerFrame + c * abs(from));
            // Rotating by f means that, over all frames, each source value meets every destination
            // value, which gives the mix every sign combination.
            reference::Encode(to, boundaries[(c + f) % count],
                              destination.data.get() + f * destinationMap.bytesPerFrame + c * abs(to));
          }
        // The expected buffer starts from the same destination bytes, because a mix reads them.
        Bytes expected = destination.Bytes();
        reference::Convert(source.data.get(), expected.data(), sourceMap, destinationMap, 0, 0, count, count, mix);
        ConvertSamples(source.data.get(), destination.data.get(), sourceMap, destinationMap, 0, 0, count, count, mix);
        EXPECT_EQ(destination.Bytes(), expected) << from << " to " << to << (mix ? " mix" : " copy");
      }
}

// Pairs a random layout with its totalChannels, which bounds the channel range a round may
// convert.
struct RandomLayout {
  ChannelMap map;
  ULONG channels;
};

// Blocks of channels with padding between samples, around blocks and before
// the first sample.
RandomLayout MakeRandomLayout(std::mt19937 &random, LONG code) {
  // For example, code -3 gives 3-byte samples. bytesPerSample is then 3 or 4, the fourth byte
  // being padding. With first = 1, two channels of 4 bytes and 2 spare bytes, stride = 1 + 8 + 2 =
  // 11.
  ULONG size = static_cast<ULONG>(abs(code));
  ULONG blocks = 1 + random() % 3, channels = 1 + random() % 5;
  ULONG bytesPerSample = size + random() % 2, first = random() % 3;
  ULONG stride = first + channels * bytesPerSample + random() % 4;
  ChannelMap map = reference::MakeMap(blocks, stride, first, channels, bytesPerSample, code);
  return {map, map.totalChannels};
}

TEST(ConvertSamples, RandomLayoutsMatchTheReference) {
  // A fixed seed makes any failing round repeat with the same layouts and data.
  std::mt19937 random(1234);
  for (int round = 0; round < 4000; ++round) {
    // random() % 6 indexes the six entries of AllFormats.
    LONG from = AllFormats[random() % 6], to = AllFormats[random() % 6];
    bool mix = random() % 2;
    RandomLayout s = MakeRandomLayout(random, from), d = MakeRandomLayout(random, to);
    ULONG count = 1 + random() % std::min(s.channels, d.channels);
    // The first channels are drawn so that first + count never passes the layout's channel total.
    // For example, 5 channels and count 3 allow a first channel of 0 to 2.
    ULONG firstSource = random() % (s.channels - count + 1), firstDestination = random() % (d.channels - count + 1);
    // One frame runs through the single-frame path; longer runs through the
    // loops. Buffers end exactly after the last frame.
    ULONG frames = round % 3 == 0 ? 1 : 1 + random() % 40;
    ExactBuffer source(s.map.bytesPerFrame * frames), destination(d.map.bytesPerFrame * frames);
    // Random destination bytes give mixes arbitrary operands. Padding and unconverted channels
    // must also come through unchanged, since the reference leaves them alone.
    source.Randomise(random);
    destination.Randomise(random);
    Bytes expected = destination.Bytes();
    reference::Convert(source.data.get(), expected.data(), s.map, d.map, firstSource, firstDestination, count, frames,
                       mix);
    ConvertSamples(source.data.get(), destination.data.get(), s.map, d.map, firstSource, firstDestination, count,
                   frames, mix);
    // ASSERT stops at the first failing round, rather than repeating one fault thousands of times.
    ASSERT_EQ(destination.Bytes(), expected) << "round " << round << ": " << from << " to " << to;
  }
}

// 24-bit buffers whose last sample ends their allocation: nothing past it is
// read or written (AddressSanitizer watches the exact heap blocks).
TEST(ConvertSamples, TwentyFourBitBuffersEndingAtTheirLastFrame) {
  std::mt19937 random(24);
  // Both byte orders of 24-bit are paired with every format, on either side.
  for (LONG packed : {3, -3})
    for (LONG other : AllFormats)
      for (bool packedIsSource : {true, false})
        for (bool mix : {false, true})
          for (ULONG channels : {1u, 8u})
            for (ULONG frames : {1u, 37u}) {
              LONG from = packedIsSource ? packed : other, to = packedIsSource ? other : packed;
              ChannelMap sourceMap = PackedMap(channels, from), destinationMap = PackedMap(channels, to);
              ExactBuffer source(sourceMap.bytesPerFrame * frames), destination(destinationMap.bytesPerFrame * frames);
              source.Randomise(random);
              destination.Randomise(random);
              Bytes expected = destination.Bytes();
              reference::Convert(source.data.get(), expected.data(), sourceMap, destinationMap, 0, 0, channels, frames,
                                 mix);
              ConvertSamples(source.data.get(), destination.data.get(), sourceMap, destinationMap, 0, 0, channels,
                             frames, mix);
              EXPECT_EQ(destination.Bytes(), expected) << from << " to " << to << " x" << channels << " x" << frames;
            }
}

// The byte-sized offset table cannot hold offsets past 255; the samples still
// land where the layout puts them.
TEST(ConvertSamples, OffsetsBeyondTheOffsetTable) {
  // Two blocks of one 4-byte channel, 200 bytes apart, starting at byte 100. Channel 1 therefore
  // sits at 200 + 100 = 300 within a frame, beyond what one byte can hold.
  ChannelMap wide = reference::MakeMap(2, 200, 100, 1, 4, 4);
  ChannelMap packed = PackedMap(2, 4);
  ExactBuffer source(packed.bytesPerFrame * 2), destination(wide.bytesPerFrame * 2);
  std::mt19937 random(7);
  source.Randomise(random);
  destination.Randomise(random);
  Bytes expected = destination.Bytes();
  reference::Convert(source.data.get(), expected.data(), packed, wide, 0, 0, 2, 2, false);
  ConvertSamples(source.data.get(), destination.data.get(), packed, wide, 0, 0, 2, 2, false);
  EXPECT_EQ(destination.Bytes(), expected);
  // Frame 1 of the wide layout starts at 400, and of the packed one at 8. Channel 1 adds 300 and 4
  // respectively. Because the formats match, the copy moves bytes unchanged, so the two first
  // bytes must agree.
  EXPECT_EQ(LONG(destination.data[400 + 300]), LONG(source.data[8 + 4]));
}

TEST(ConvertSamples, NothingToDo) {
  ChannelMap map = PackedMap(2, 4), unknown = PackedMap(2, 4);
  // Code 1 is not among the six formats the converters handle.
  unknown.sampleFormatCode = 1;
  Bytes source(8, 0x11), destination(8, 0x22);
  // A zero count converts nothing; the next call uses an unrecognised source format. Both must
  // leave every destination byte as it was.
  ConvertSamples(source.data(), destination.data(), map, map, 0, 0, 0, 1, false);
  ConvertSamples(source.data(), destination.data(), unknown, map, 0, 0, 2, 1, false);
  EXPECT_EQ(destination, Bytes(8, 0x22));
}

// Copies of every length at every alignment, with the byte shuffle and with
// the portable loops: 16-byte accesses stop inside the line, so nothing past a
// buffer (AddressSanitizer watches the exact heap blocks) or past the line's
// channels (the frames' extra channel must survive) is touched.
TEST(ConvertSamples, EveryLengthAndAlignment) {
  struct Shape {
    const char *what;
    ULONG channels;  // per frame
    ULONG converted;
    ULONG frames;
  };
  std::mt19937 random(16);
  // Kernels are set up once, before UseByteShuffleKernels switches between them below.
  InitializeSampleConverters();
  for (bool shuffle : {true, false}) {
    UseByteShuffleKernels(shuffle);
    for (LONG from : AllFormats)
      for (LONG to : AllFormats)
        for (ULONG length = 0; length <= 40; ++length)
          for (ULONG alignment = 0; alignment < 16; ++alignment) {
            // "one line" is a single channel over length frames, so samples are contiguous. The
            // second shape converts length of length + 1 channels over three frames, so the last
            // channel of every frame must keep its random bytes.
            const Shape shapes[] = {{"one line", 1, 1, length},
                                    {"frames with one more channel", length + 1, length, 3}};
            for (const Shape &shape : shapes) {
              ChannelMap sourceMap = PackedMap(shape.channels, from), destinationMap = PackedMap(shape.channels, to);
              // The destination offset (5a + 3) mod 16 never equals the source offset a, because
              // 4a + 3 is odd and so never a multiple of 16. For example, a = 1 gives 8, and a =
              // 13 gives 4.
              size_t sourceAlignment = alignment, destinationAlignment = (alignment * 5 + 3) % 16;
              ExactBuffer source(sourceAlignment + sourceMap.bytesPerFrame * shape.frames);
              ExactBuffer destination(destinationAlignment + destinationMap.bytesPerFrame * shape.frames);
              source.Randomise(random);
              destination.Randomise(random);
              const UCHAR *in = source.data.get() + sourceAlignment;
              UCHAR *out = destination.data.get() + destinationAlignment;
              Bytes expected = destination.Bytes();
              // With nothing to convert, the call is skipped, and the check confirms the
              // destination is untouched.
              if (shape.converted != 0 && shape.frames != 0) {
                reference::Convert(in, expected.data() + destinationAlignment, sourceMap, destinationMap, 0, 0,
                                   shape.converted, shape.frames, false);
                ConvertSamples(in, out, sourceMap, destinationMap, 0, 0, shape.converted, shape.frames, false);
              }
              ASSERT_EQ(destination.Bytes(), expected)
                  << from << " to " << to << ", " << shape.what << ", length " << length << ", alignment " << alignment
                  << (shuffle ? ", shuffle" : ", portable");
            }
          }
  }
  // The shuffle kernels are selected again, so later tests do not inherit the portable setting.
  UseByteShuffleKernels(true);
}

// The vector kernel is chosen at driver initialisation from the kernel's
// processor-feature query and runs only inside a saved extended-state region:
// the verifier, which counts every use, finds none outside one, at PASSIVE or
// DISPATCH_LEVEL.
class ConvertSamplesKernelTest : public KernelFixture<> {};

// The return value of UseByteShuffleKernels(true) must match whether the kernel reports AVX2. The
// conversions then run both ways at PASSIVE_LEVEL and at DISPATCH_LEVEL.
TEST_F(ConvertSamplesKernelTest, TheVectorKernelRunsOnlyWithTheExtendedStateSaved) {
  InitializeSampleConverters();
  EXPECT_EQ(UseByteShuffleKernels(true), ExIsProcessorFeaturePresent(PF_AVX2_INSTRUCTIONS_AVAILABLE) != FALSE);
  ChannelMap source = PackedMap(8, SampleFormat24InMarkedWord), destination = PackedMap(8, SampleFormat32);
  // Every input byte is 0x5A, and the output of the first call becomes the input of the second.
  std::vector<UCHAR> in(source.bytesPerFrame * 64, 0x5A), out(destination.bytesPerFrame * 64);
  for (KIRQL irql : {PASSIVE_LEVEL, DISPATCH_LEVEL}) {
    KIRQL old;
    // Raising to the current level is allowed, so the PASSIVE_LEVEL pass keeps the same
    // raise/lower pairing as the DISPATCH_LEVEL pass.
    KeRaiseIrql(irql, &old);
    ConvertSamples(in.data(), out.data(), source, destination, 0, 0, 8, 64, false);
    ConvertSamples(out.data(), in.data(), destination, source, 0, 0, 8, 64, false);
    KeLowerIrql(old);
  }
}

}  // namespace
