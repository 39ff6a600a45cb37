/*
 * Exercises RingBuffer through its public calls: allocation and reuse of per-channel buffers,
 * writes, reads and erasing consumes that wrap past the capacity, region and pointer queries, fill
 * patterns, and channel-converted writes. Each test builds its own ring, sets positions with
 * Place, and inspects raw memory with Contents. Contents covers the capacity plus the guard bytes,
 * which must repeat the first guard bytes of the ring. Pool usage from the fixture's host shows
 * whether blocks stay live or are freed.
 */
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <PoolTags.h>
#include <RingBuffer.h>

#include "KernelFixture.h"
#include "SampleReference.h"

namespace {

using Bytes = std::vector<UCHAR>;
using RingBufferTest = KernelFixture<>;

// first, first + 1, ...: stored bytes that differ from each other and from
// zero.
Bytes Counting(UCHAR first, ULONG count) {
  // The table is built once, and Counting slices it, so first + count must not exceed 256;
  // Counting(100, 8) gives 100..107.
  static const Bytes all = [] {
    Bytes bytes(256);
    std::iota(bytes.begin(), bytes.end(), UCHAR(0));
    return bytes;
  }();
  return Bytes(all.begin() + first, all.begin() + first + count);
}

// The ring with its read and write positions placed anywhere.
void Place(RingBuffer &ring, ULONG read, ULONG write) {
  // Consume from 0 with the level ignored and no erase moves the read position by `read` bytes. A
  // forced CommitWrite of zero bytes at `write` returns `write`, since write is below the
  // capacity.
  ASSERT_GE(ring.Consume(0, read, true, false), 0);
  ASSERT_EQ(ring.CommitWrite(write, 0, true), LONG(write));
}

// Takes capacity + guard bytes of one channel so that every check also sees the mirror.
Bytes Contents(const RingBuffer &ring, ULONG channel = 0) {
  const UCHAR *p = ring.GetBuffer(channel);
  return Bytes(p, p + ring.GetCapacity() + ring.GetGuard());
}

// Bytes capacity .. capacity+guard-1 repeat bytes 0 .. guard-1.
void ExpectMirror(const RingBuffer &ring, const std::string &where) {
  Bytes b = Contents(ring);
  for (ULONG i = 0; i < ring.GetGuard(); ++i)
    ASSERT_EQ(b[ring.GetCapacity() + i], b[i]) << where << ": mirror byte " << i;
}

// The cases run in order on one ring, so a refused case leaves the state of the case before it.
// Here 33 channels gives E_FAIL and still reports 100/3/10. A guard of 1 reports 0, a guard of 20
// over capacity 8 reports 8, zero channels reports 1, and capacity 1 reports all zeros.
TEST_F(RingBufferTest, AllocationRules) {
  RingBuffer ring;
  struct Case {
    ULONG capacity, channels, guard;
    bool contiguous;
    HRESULT result;
    ULONG expectedCapacity, expectedChannels, expectedGuard;
  } cases[] = {
      {8, 1, 1, false, S_OK, 8, 1, 0},      {8, 2, 20, false, S_OK, 8, 2, 8},      {8, 0, 4, false, S_OK, 8, 1, 4},
      {100, 3, 10, true, S_OK, 100, 3, 10}, {8, 33, 0, false, E_FAIL, 100, 3, 10}, {1, 1, 0, false, S_OK, 0, 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ring.Allocate(c.capacity, c.channels, c.guard, c.contiguous), c.result) << c.capacity;
    EXPECT_EQ(ring.GetCapacity(), c.expectedCapacity);
    EXPECT_EQ(ring.GetChannelCount(), c.expectedChannels);
    EXPECT_EQ(ring.GetGuard(), c.expectedGuard);
  }
  // After the last case the ring holds no block under either tag.
  EXPECT_EQ(host.GetPool().Usage(RingBufferTag).liveBlocks, 0u);
  EXPECT_EQ(host.GetPool().Usage(Kernel::ContiguousMemoryTag).liveBlocks, 0u);
}

TEST_F(RingBufferTest, ReallocationKeepsBuffersThatFit) {
  RingBuffer ring;
  ASSERT_EQ(ring.Allocate(5000, 2, 100, true), S_OK);
  UCHAR *first = ring.GetBuffer(0);
  // Contiguous buffers are page-aligned; 5000 + 100 guard bytes span two pages, times two channels
  // gives four pages live.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % PAGE_SIZE, 0u);
  EXPECT_EQ(host.GetPool().Usage(Kernel::ContiguousMemoryTag).liveBytes, 2u * 2 * PAGE_SIZE);
  std::memset(first, 0x5A, 5100);
  // Same size and kind: kept and zero-filled.
  ASSERT_EQ(ring.Allocate(5000, 2, 100, true), S_OK);
  EXPECT_EQ(ring.GetBuffer(0), first);
  EXPECT_EQ(Contents(ring), Bytes(5100, 0));
  // Fewer channels: the others are freed.
  ASSERT_EQ(ring.Allocate(4000, 1, 0, true), S_OK);
  EXPECT_EQ(ring.GetBuffer(0), first);
  EXPECT_EQ(host.GetPool().Usage(Kernel::ContiguousMemoryTag).liveBlocks, 1u);
  // Another memory kind: everything is allocated anew.
  ASSERT_EQ(ring.Allocate(4000, 1, 0, false), S_OK);
  EXPECT_EQ(host.GetPool().Usage(Kernel::ContiguousMemoryTag).liveBlocks, 0u);
  EXPECT_EQ(host.GetPool().Usage(RingBufferTag).liveBlocks, 1u);
  ring.Release();
  EXPECT_EQ(host.GetPool().Usage(RingBufferTag).liveBlocks, 0u);
}

TEST_F(RingBufferTest, FailedContiguousAllocationLeavesTheRingReleased) {
  RingBuffer ring;
  ASSERT_EQ(ring.Allocate(64, 1, 8, true), S_OK);
  // Makes the next contiguous allocation fail; the refused Allocate also gives up the 64-byte
  // buffers the ring held before.
  host.GetPool().InjectFailures(Kernel::ContiguousMemoryTag, 1, 1);
  EXPECT_EQ(ring.Allocate(9000, 3, 8, true), E_OUTOFMEMORY);
  host.GetPool().ClearInjection();
  EXPECT_EQ(ring.GetCapacity(), 0u);
  EXPECT_EQ(ring.GetChannelCount(), 0u);
  EXPECT_EQ(ring.GetBuffer(0), nullptr);
  EXPECT_EQ(host.GetPool().Usage(Kernel::ContiguousMemoryTag).liveBlocks, 0u);
  const UCHAR byte = 1;
  const void *source[] = {&byte};
  // With no buffers, both writing and committing are refused.
  EXPECT_EQ(ring.Write(source, 0, 1), E_INVALIDARG);
  EXPECT_EQ(ring.CommitWrite(0, 0, false), E_INVALIDARG);
}

// Trace: capacity 8, guard 4, read 4, write 6 leaves (4+8-6-1)%8 = 5 free. Bytes 1,2 land at 6,7
// and bytes 3,4,5 at 0..2, so the write position becomes 3. The guard bytes 8..11 then copy bytes
// 0..3, giving 3,4,5,0.
TEST_F(RingBufferTest, WriteOfFiveAtSixWrapsIntoTheMirror) {
  RingBuffer ring;
  ASSERT_EQ(ring.Allocate(8, 1, 4, false), S_OK);
  Place(ring, 4, 6);
  const UCHAR data[] = {1, 2, 3, 4, 5};
  const void *source[] = {data};
  ASSERT_EQ(ring.Write(source, 0, 5), S_OK);
  EXPECT_EQ(ring.GetWritePosition(), 3u);
  EXPECT_EQ(Contents(ring), (Bytes{3, 4, 5, 0, 0, 0, 1, 2, 3, 4, 5, 0}));
}

// Every write position, read position and length of a ring of 8 with a guard
// of 4: the bytes land in order across the wrap, the mirror follows, and a
// write that does not fit changes nothing.
TEST_F(RingBufferTest, WriteWrapsAtEveryBoundary) {
  constexpr ULONG capacity = 8, guard = 4;
  for (ULONG read = 0; read < capacity; ++read)
    for (ULONG write = 0; write < capacity; ++write)
      for (ULONG bytes = 0; bytes <= capacity; ++bytes) {
        std::string where =
            "read " + std::to_string(read) + " write " + std::to_string(write) + " bytes " + std::to_string(bytes);
        RingBuffer ring;
        ASSERT_EQ(ring.Allocate(capacity, 1, guard, false), S_OK);
        Place(ring, read, write);
        // One byte stays unused so that full differs from empty: read 2 with write 2 gives 7 free,
        // and read 3 with write 2 gives 0.
        ULONG free = (read + capacity - write - 1) % capacity;
        ASSERT_EQ(ring.FreeSpaceFrom(), free) << where;
        Bytes data = Counting(100, bytes);
        const void *source[] = {data.data()};
        HRESULT result = ring.Write(source, 0, bytes);
        if (bytes > free) {
          EXPECT_EQ(result, E_INVALIDARG) << where;
          // A refused write leaves position and memory as they were, and an unforced commit of the
          // same length is refused too.
          EXPECT_EQ(ring.CommitWrite(write, bytes, false), E_INVALIDARG) << where;
          EXPECT_EQ(ring.GetWritePosition(), write) << where;
          EXPECT_EQ(Contents(ring), Bytes(capacity + guard, 0)) << where;
          // Forced, the commit goes through.
          EXPECT_EQ(ring.CommitWrite(write, bytes, true), LONG((write + bytes) % capacity)) << where;
          continue;
        }
        ASSERT_EQ(result, S_OK) << where;
        EXPECT_EQ(ring.GetWritePosition(), (write + bytes) % capacity) << where;
        // The level counts from read to write modulo the capacity: read 6, write 2 + 3 gives
        // (5+8-6)%8 = 7.
        EXPECT_EQ(ring.GetFillLevel(), (write + bytes + capacity - read) % capacity) << where;
        Bytes expected(capacity, 0);
        for (ULONG i = 0; i < bytes; ++i) expected[(write + i) % capacity] = data[i];
        Bytes b = Contents(ring);
        EXPECT_EQ(Bytes(b.begin(), b.begin() + capacity), expected) << where;
        ExpectMirror(ring, where);
      }
}

// Every start position, fill level and length: a read returns the stored bytes
// in order, erases them (mirror included) and leaves the rest.
TEST_F(RingBufferTest, ReadAndConsumeWrapAtEveryBoundary) {
  constexpr ULONG capacity = 8, guard = 3;
  for (bool consume : {false, true})
    for (ULONG start = 0; start < capacity; ++start)
      for (ULONG level = 0; level < capacity; ++level)
        for (ULONG bytes = 0; bytes <= capacity; ++bytes) {
          std::string where = std::string(consume ? "consume" : "read") + " start " + std::to_string(start) +
                              " level " + std::to_string(level) + " bytes " + std::to_string(bytes);
          RingBuffer ring;
          ASSERT_EQ(ring.Allocate(capacity, 1, guard, false), S_OK);
          Place(ring, start, start);
          Bytes data = Counting(1, level);
          const void *source[] = {data.data()};
          ASSERT_EQ(ring.Write(source, 0, level), S_OK);
          Bytes before = Contents(ring);
          Bytes out(capacity, 0xEE);
          void *destination[] = {out.data()};
          // Both calls erase what they take. Consume must name the current read position, and Read
          // copies into destination first; each returns the new read position.
          LONG result =
              consume ? ring.Consume(start, bytes, false, true) : ring.Read(destination, 0, bytes, false, true);
          // A request fits only when it asks for no more bytes than the level holds.
          bool fits = bytes <= level && (consume || bytes < capacity);
          if (!fits) {
            EXPECT_EQ(result, E_INVALIDARG) << where;
            EXPECT_EQ(Contents(ring), before) << where;
            EXPECT_EQ(ring.GetReadPosition(), start) << where;
            continue;
          }
          ASSERT_EQ(result, LONG((start + bytes) % capacity)) << where;
          if (!consume) {
            EXPECT_EQ(Bytes(out.begin(), out.begin() + bytes), Bytes(data.begin(), data.begin() + bytes)) << where;
          }
          Bytes expected(capacity, 0);
          // Bytes not taken stay at their places; erased places read zero because no fill pattern
          // is set.
          for (ULONG i = bytes; i < level; ++i) expected[(start + i) % capacity] = data[i];
          Bytes b = Contents(ring);
          EXPECT_EQ(Bytes(b.begin(), b.begin() + capacity), expected) << where;
          ExpectMirror(ring, where);
        }
}

TEST_F(RingBufferTest, ConsumeChecksPositionAndLevel) {
  RingBuffer ring;
  ASSERT_EQ(ring.Allocate(16, 1, 0, false), S_OK);
  Place(ring, 4, 8);
  // A start other than the read position gives E_FAIL. Asking 5 of the 4 stored bytes gives
  // E_INVALIDARG and leaves the position at 4.
  EXPECT_EQ(ring.Consume(5, 1, false, false), E_FAIL);
  EXPECT_EQ(ring.Consume(4, 5, false, false), E_INVALIDARG);
  EXPECT_EQ(ring.GetReadPosition(), 4u);
  EXPECT_EQ(ring.Consume(4, 0, false, false), 4);
  // Ignoring the level runs the read position past the write position.
  EXPECT_EQ(ring.Consume(4, 14, true, false), 2);
  Bytes out(8);
  void *destination[] = {out.data()};
  // A read of the whole capacity is refused even with the level ignored.
  EXPECT_EQ(ring.Read(destination, 0, 16, true, false), E_INVALIDARG);
}

TEST_F(RingBufferTest, FillPatterns) {
  RingBuffer ring;
  ASSERT_EQ(ring.Allocate(16, 2, 4, false), S_OK);
  const UCHAR pattern[] = {0xA, 0xB, 0xC, 0xD};
  ring.SetFillPattern(pattern, 4);
  Place(ring, 0, 0);
  // 20 bytes = capacity 16 + guard 4, so every byte is set before erasing.
  std::memset(ring.GetBuffer(0), 0x11, 20);
  // Ten bytes erased: two whole pattern copies, the last two bytes untouched.
  ASSERT_EQ(ring.Consume(0, 10, true, true), 10);
  // The last four bytes show the pattern because the guard mirrors bytes 0..3.
  EXPECT_EQ(Contents(ring, 0), (Bytes{0xA,  0xB,  0xC,  0xD,  0xA,  0xB,  0xC, 0xD, 0x11, 0x11,
                                      0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0xA, 0xB, 0xC,  0xD}));
  ring.Clear();
  // Clear fills every channel, the second one here, with whole pattern copies through the guard.
  EXPECT_EQ(Contents(ring, 1), (Bytes{0xA, 0xB, 0xC, 0xD, 0xA, 0xB, 0xC, 0xD, 0xA, 0xB,
                                      0xC, 0xD, 0xA, 0xB, 0xC, 0xD, 0xA, 0xB, 0xC, 0xD}));
  // Entry 0 without a length: the first buffer fills with its byte, the
  // others with zeros.
  ring.SetFillPattern(pattern, 0);
  ring.Clear();
  EXPECT_EQ(Contents(ring, 0), Bytes(20, 0xA));
  EXPECT_EQ(Contents(ring, 1), Bytes(20, 0));
  // With no pattern, Clear writes zeros.
  ring.SetFillPattern(nullptr, 0);
  std::memset(ring.GetBuffer(0), 0x11, 20);
  ring.Clear();
  EXPECT_EQ(Contents(ring, 0), Bytes(20, 0));
}

// The write regions start at the write position and cover the free space. Read 3, write 3 splits 7
// free into 5 to the end and 2 from 0. The read regions start at the read position and may run
// into the guard. Read 6, write 2 gives one region of 4 because the guard of 3 covers the wrapped
// 2 bytes; without the guard they split 2 + 2. Each call returns its own position.
TEST_F(RingBufferTest, Regions) {
  struct Case {
    ULONG read, write;
    ULONG writeFirst, writeSecond;
    bool withoutGuard;
    ULONG readFirst, readSecond;
  } cases[] = {
      {0, 0, 7, 0, false, 0, 0}, {3, 3, 5, 2, false, 0, 0}, {2, 6, 2, 1, false, 4, 0}, {6, 2, 3, 0, false, 4, 0},
      {6, 2, 3, 0, true, 2, 2},  {7, 6, 0, 0, false, 4, 3}, {0, 7, 0, 0, false, 7, 0}, {5, 1, 3, 0, false, 4, 0},
  };
  for (const Case &c : cases) {
    RingBuffer ring;
    ASSERT_EQ(ring.Allocate(8, 1, 3, false), S_OK);
    Place(ring, c.read, c.write);
    ULONG first, second;
    EXPECT_EQ(ring.GetWriteRegions(&first, &second), c.write);
    EXPECT_EQ(first, c.writeFirst) << c.read << "/" << c.write;
    EXPECT_EQ(second, c.writeSecond) << c.read << "/" << c.write;
    EXPECT_EQ(ring.GetReadRegions(c.withoutGuard, &first, &second), c.read);
    EXPECT_EQ(first, c.readFirst) << c.read << "/" << c.write;
    EXPECT_EQ(second, c.readSecond) << c.read << "/" << c.write;
  }
}

TEST_F(RingBufferTest, PointersIntoChannels) {
  RingBuffer ring;
  ASSERT_EQ(ring.Allocate(64, 2, 16, false), S_OK);
  UCHAR *address, *second, *start;
  ULONG toEnd;
  ASSERT_EQ(ring.GetChannelPointers(10, 1, false, &address, &second), S_OK);
  EXPECT_EQ(address, ring.GetBuffer(1) + 10);
  EXPECT_EQ(second, ring.GetBuffer(1) + 16);
  // From offset 60 of 64, four bytes remain before the wrap, and start is the channel's base.
  ASSERT_EQ(ring.GetWritePointer(60, 0, &address, &toEnd, &start), S_OK);
  EXPECT_EQ(toEnd, 4u);
  EXPECT_EQ(start, ring.GetBuffer(0));
  // Offset 64 equals the capacity and is refused, as is channel 2 of a two-channel ring.
  EXPECT_EQ(ring.GetChannelPointers(64, 0, true, &address, &second), E_FAIL);
  EXPECT_EQ(ring.GetWritePointer(0, 2, &address, &toEnd, &start), E_FAIL);
  EXPECT_EQ(ring.OffsetOfPointer(ring.GetBuffer(1) + 63, 1), 63u);
  // A pointer at the capacity maps back to offset 0.
  EXPECT_EQ(ring.OffsetOfPointer(ring.GetBuffer(1) + 64, 1), 0u);
}

class WriteChannelsTest : public RingBufferTest {
 protected:
  // A ring of ten ring frames, one channel buffer, no guard.
  void SetUp() override { ASSERT_EQ(ring.Allocate(10 * ringMap.bytesPerFrame, 1, 0, false), S_OK); }
  void TearDown() override {
    ring.Release();
    RingBufferTest::TearDown();
  }

  // Ring frames: 6 channels of 32-bit samples; client: 2 channels of 16-bit.
  ChannelMap ringMap = reference::PackedMap(6, 4);
  ChannelMap clientMap = reference::PackedMap(2, 2);
  RingBuffer ring;
};

TEST_F(WriteChannelsTest, NothingToWriteOrRefused) {
  Bytes client(4 * clientMap.bytesPerFrame, 1);
  const void *sources[] = {client.data()};
  // Zero sources writes nothing and reports S_FALSE. Ring channels 5..6 pass the six the ring has,
  // and client channels 1..2 pass the two the client has. Format code 1 is refused as well, and
  // none of these calls changes the ring.
  EXPECT_EQ(ring.WriteChannels(ringMap, 0, sources, 0, clientMap, 0, 0, 2, 4, false), S_FALSE);
  EXPECT_EQ(ring.WriteChannels(ringMap, 5, sources, 1, clientMap, 0, 0, 2, 4, false), E_INVALIDARG);
  EXPECT_EQ(ring.WriteChannels(ringMap, 0, sources, 1, clientMap, 1, 0, 2, 4, false), E_INVALIDARG);
  ChannelMap eightBit = clientMap;
  eightBit.sampleFormatCode = 1;
  EXPECT_EQ(ring.WriteChannels(ringMap, 0, sources, 1, eightBit, 0, 0, 2, 4, false), E_INVALIDARG);
  EXPECT_EQ(ring.GetWritePosition(), 0u);
  EXPECT_EQ(Contents(ring), Bytes(10 * ringMap.bytesPerFrame, 0));
}

// Frames converted across the wrap point, mixed into what the ring holds.
TEST_F(WriteChannelsTest, ConvertsAcrossTheWrap) {
  // A fixed seed makes the random client and ring contents repeat from run to run.
  std::mt19937 random(5);
  // Starting at frame 7 of 10, four frames land at 7, 8, 9 and 0, leaving the write position at
  // frame 1.
  Place(ring, 7 * ringMap.bytesPerFrame, 7 * ringMap.bytesPerFrame);
  reference::ExactBuffer client(5 * clientMap.bytesPerFrame), held(10 * ringMap.bytesPerFrame);
  client.Randomise(random);
  held.Randomise(random);
  // The ring is preloaded so the expected bytes show the mixing into held data.
  std::memcpy(ring.GetBuffer(0), held.data.get(), held.size);
  const void *sources[] = {client.data.get()};
  // Client frames 1..4 into ring channels 3 and 4, at ring frames 7, 8, 9, 0.
  ASSERT_EQ(ring.WriteChannels(ringMap, 3, sources, 1, clientMap, 0, 1, 2, 4, true), S_OK);
  EXPECT_EQ(ring.GetWritePosition(), 1 * ringMap.bytesPerFrame);
  Bytes expected = held.Bytes();
  // Each frame is converted with the reference converter into a copy of the held bytes, which the
  // ring must match byte for byte.
  for (ULONG f = 0; f < 4; ++f)
    reference::Convert(client.data.get() + (1 + f) * clientMap.bytesPerFrame,
                       expected.data() + ((7 + f) % 10) * ringMap.bytesPerFrame, clientMap, ringMap, 0, 3, 2, 1, true);
  EXPECT_EQ(Contents(ring), expected);
}

// A converted write that does not fit leaves the write position where it was
// and still reports success; a stored write that does not fit is refused.
TEST_F(WriteChannelsTest, OverflowLeavesThePositionUnchanged) {
  // Read at frame 3 and write at frame 1 leave (3+10-1-1)%10 = 1 frame free.
  Place(ring, 3 * ringMap.bytesPerFrame, 1 * ringMap.bytesPerFrame);
  Bytes client(4 * clientMap.bytesPerFrame, 1);
  const void *sources[] = {client.data()};
  EXPECT_EQ(ring.WriteChannels(ringMap, 0, sources, 1, clientMap, 0, 0, 2, 2, false), S_OK);
  EXPECT_EQ(ring.GetWritePosition(), 1 * ringMap.bytesPerFrame);
  Bytes frames(4 * ringMap.bytesPerFrame, 7);
  const void *same[] = {frames.data()};
  // With the ring's own map as the client map, two frames do not fit and are refused; one frame
  // fits and moves the write position to frame 2.
  EXPECT_EQ(ring.WriteChannels(ringMap, 0, same, 1, ringMap, 0, 0, 6, 2, false), E_INVALIDARG);
  EXPECT_EQ(ring.WriteChannels(ringMap, 0, same, 1, ringMap, 0, 0, 6, 1, false), S_OK);
  EXPECT_EQ(ring.GetWritePosition(), 2 * ringMap.bytesPerFrame);
  Bytes b = Contents(ring);
  EXPECT_EQ(Bytes(b.begin() + ringMap.bytesPerFrame, b.begin() + 2 * ringMap.bytesPerFrame),
            Bytes(ringMap.bytesPerFrame, 7));
}

}  // namespace
