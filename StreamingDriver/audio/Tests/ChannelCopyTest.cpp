/*
 * Tests the channel conversion routines against the reference helpers from SampleReference.h. The
 * first test gives ConvertChannelRange one bad argument at a time and expects each call to be
 * refused with its HRESULT while the destination keeps its fill bytes. The second spreads channels
 * over several source and destination buffers, one destination left null, and compares
 * CopyChannels byte for byte with a channel-by-channel reference conversion.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include <ChannelCopy.h>

#include "SampleReference.h"

namespace {

using reference::ExactBuffer;
using reference::PackedMap;
using Bytes = std::vector<UCHAR>;

TEST(ConvertChannelRange, RefusesWhatItCannotConvert) {
  ChannelMap map = PackedMap(4, 4), unknown = PackedMap(4, 4), overlong = PackedMap(4, 4);
  unknown.sampleFormatCode = 5;
  // The last channel's sample would end past its frame.
  overlong.bytesPerFrame = 14;
  Bytes source(16, 1), destination(16, 2);
  struct Case {
    const char *what;
    void *destination;
    const void *source;
    const ChannelMap &sourceMap;
    const ChannelMap &destinationMap;
    ULONG firstSource, firstDestination, count;
    HRESULT expected;
  } cases[] = {
      {"null destination", nullptr, source.data(), map, map, 0, 0, 1, E_POINTER},
      {"null source", destination.data(), nullptr, map, map, 0, 0, 1, E_POINTER},
      {"no channels", destination.data(), source.data(), map, map, 0, 0, 0, E_INVALIDARG},
      {"source range past the map", destination.data(), source.data(), map, map, 2, 0, 3, E_INVALIDARG},
      {"destination range past the map", destination.data(), source.data(), map, map, 0, 3, 2, E_INVALIDARG},
      {"unknown format", destination.data(), source.data(), unknown, map, 0, 0, 1, E_INVALIDARG},
      {"sample outside the frame", destination.data(), source.data(), map, overlong, 0, 0, 4, E_INVALIDARG},
  };
  // Every case must fail before writing, so the destination still holds only 2s afterwards.
  for (const Case &c : cases) {
    EXPECT_EQ(ConvertChannelRange(c.destination, c.source, c.sourceMap, c.destinationMap, c.firstSource,
                                  c.firstDestination, c.count, 1, false),
              c.expected)
        << c.what;
    EXPECT_EQ(destination, Bytes(16, 2)) << c.what;
  }
  // A frame count of zero is accepted and writes nothing.
  EXPECT_EQ(ConvertChannelRange(destination.data(), source.data(), map, map, 0, 0, 4, 0, false), S_OK);
  EXPECT_EQ(destination, Bytes(16, 2));
  // Three channels still fit in the shortened frame, so only the four-channel case above is
  // refused.
  EXPECT_EQ(ConvertChannelRange(destination.data(), source.data(), map, overlong, 0, 0, 3, 1, false), S_OK);
}

// Channels spread over several buffers on both sides: 2 source buffers of 4
// channels feed destination buffers of 3 channels, one of them absent.
TEST(CopyChannels, WalksSegmentsAcrossBuffers) {
  // A fixed seed keeps the random buffer contents the same on every run.
  std::mt19937 random(99);
  ChannelMap sourceMap = PackedMap(4, 2), destinationMap = PackedMap(3, -3);
  constexpr ULONG frames = 5, sourceOffset = 1, destinationOffset = 2;
  std::vector<ExactBuffer> sources, destinations;
  // Offsets count frames, so each buffer holds the copied frames plus the skipped leading ones.
  for (int i = 0; i < 2; ++i) sources.emplace_back(sourceMap.bytesPerFrame * (frames + sourceOffset));
  for (int i = 0; i < 3; ++i) destinations.emplace_back(destinationMap.bytesPerFrame * (frames + destinationOffset));
  for (auto &b : sources) b.Randomise(random);
  for (auto &b : destinations) b.Randomise(random);
  const void *from[] = {sources[0].data.get(), sources[1].data.get()};
  void *to[] = {destinations[0].data.get(), nullptr, destinations[2].data.get()};

  // Source channels 1..7 go to destination channels 1..7: segments 1-2, 3, 4-5,
  // 6, 7 on the source side against 1-2, 3-5, 6-7 on the destination side.
  std::vector<Bytes> expected;
  for (auto &b : destinations) expected.push_back(b.Bytes());
  // Channel k sits in source buffer k/4 at k%4 and in destination buffer k/3 at k%3; for example,
  // k=5 is source buffer 1 channel 1 and destination buffer 1 channel 2.
  for (ULONG k = 1; k < 8; ++k) {
    ULONG d = k / 3;
    // Destination buffer 1 is null, so channels 3 to 5 are dropped and its expected bytes stay as
    // randomised.
    if (d == 1) continue;
    reference::Convert(sources[k / 4].data.get() + sourceMap.bytesPerFrame * sourceOffset,
                       expected[d].data() + destinationMap.bytesPerFrame * destinationOffset, sourceMap, destinationMap,
                       k % 4, k % 3, 1, frames, false);
  }
  ASSERT_EQ(
      CopyChannels(to, 3, destinationMap, 1, destinationOffset, from, 2, sourceMap, 1, sourceOffset, 7, frames, false),
      S_OK);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(destinations[i].Bytes(), expected[i]) << "buffer " << i;

  // From destination channel 3, seven channels need ten of the nine destination channels; from
  // source channel 2, they need nine of the eight source channels.
  EXPECT_EQ(CopyChannels(to, 3, destinationMap, 3, 0, from, 2, sourceMap, 2, 0, 7, frames, false), E_INVALIDARG);
  // Two destination buffers hold only six channels, too few for seven.
  EXPECT_EQ(CopyChannels(to, 2, destinationMap, 0, 0, from, 2, sourceMap, 0, 0, 7, frames, false), E_INVALIDARG);
}

}  // namespace
