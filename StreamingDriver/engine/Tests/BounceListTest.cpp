#include <gtest/gtest.h>

#include <vector>

#include <BounceList.h>

namespace {

using Bytes = std::vector<UCHAR>;

// Ring bytes 0..15, one four-byte range per record; every record has its own
// bounce buffer unless two share one.
class BounceListTest : public ::testing::Test {
 protected:
  BounceRecord Record(ULONG pipe, ULONG at, ULONG buffer) {
    return {pipe, ring.data() + at, 4, ring.data(), 0, buffers[buffer].data()};
  }
  void RefreshAll() {
    for (ULONG pipe : {0u, 1u}) list.Refresh(pipe, ring.data(), 16, nullptr, 0);
  }

  Bytes ring = Bytes(16, 0x77);
  std::vector<Bytes> buffers = std::vector<Bytes>(4, Bytes(4, 0));
  BounceList list;
};

TEST_F(BounceListTest, RefreshFollowsOnlyOverlappingRecordsOfThePipe) {
  list.Append(Record(0, 0, 0));
  list.Append(Record(0, 8, 1));
  list.Append(Record(1, 8, 2));
  list.Refresh(0, ring.data() + 10, 2, nullptr, 0);
  EXPECT_EQ(buffers[0], Bytes(4, 0));
  EXPECT_EQ(buffers[1], Bytes(4, 0x77));
  EXPECT_EQ(buffers[2], Bytes(4, 0));
}

// Completions out of order remove exactly their own record; of two records on
// one buffer the older goes first; an unknown buffer removes nothing.
TEST_F(BounceListTest, RemovalKeepsTheOthersInOrder) {
  list.Append(Record(0, 0, 0));
  list.Append(Record(0, 4, 1));
  list.Append(Record(0, 8, 3));
  list.Append(Record(0, 12, 2));
  list.Append(Record(1, 12, 3));
  list.Remove(0, buffers[1].data());
  list.Remove(1, ring.data());
  list.Remove(0, buffers[3].data());
  EXPECT_EQ(list.Count(), 3u);
  for (ULONG at = 0; at < 16; ++at) ring[at] = UCHAR(at);
  RefreshAll();
  EXPECT_EQ(buffers[0], (Bytes{0, 1, 2, 3}));
  EXPECT_EQ(buffers[1], Bytes(4, 0));
  EXPECT_EQ(buffers[2], (Bytes{12, 13, 14, 15}));
  EXPECT_EQ(buffers[3], (Bytes{12, 13, 14, 15}));
  list.Remove(1, buffers[3].data());
  list.Remove(0, buffers[0].data());
  EXPECT_EQ(list.Count(), 1u);
}

TEST_F(BounceListTest, FullListTakesNoMore) {
  for (ULONG i = 0; i < BounceList::Capacity - 1; ++i) list.Append(Record(0, 0, 0));
  EXPECT_TRUE(list.IsFull());
  list.Append(Record(0, 0, 1));
  EXPECT_EQ(list.Count(), BounceList::Capacity - 1);
  RefreshAll();
  EXPECT_EQ(buffers[1], Bytes(4, 0));
}

}  // namespace
