// The recycling allocator: freed blocks come back most recent first, memory
// of another size goes to the heap, and queue entries stop allocating once
// the pool has warmed up.
#include <gtest/gtest.h>

#include <cstdint>

#include "SystemServices/ReuseAllocator.h"
#include "SystemServices/ThreadPool.h"

namespace VN::Testing {
namespace {

struct alignas(32) Wide {
  char bytes[40];
};

TEST(ReuseAllocatorTest, FreedBlocksReturnMostRecentFirst) {
  ReuseAllocator<Wide, 4> allocator(false);
  void *first = allocator.Allocate(sizeof(Wide));
  allocator.Free(first);
  EXPECT_EQ(allocator.Allocate(sizeof(Wide)), first);
  void *second = allocator.Allocate(sizeof(Wide));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % alignof(Wide), 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % alignof(Wide), 0u);
  allocator.Free(first);
  allocator.Free(second);
  EXPECT_EQ(allocator.Allocate(sizeof(Wide)), second);
  EXPECT_EQ(allocator.Allocate(sizeof(Wide)), first);
  EXPECT_EQ(allocator.GetBlockCount(), 2);
}

// A derived class's size is served from the heap and goes back there; the
// address-sanitizer tree catches a wrong release.
TEST(ReuseAllocatorTest, OtherSizesUseTheHeap) {
  ReuseAllocator<Wide, 4> allocator(true);
  void *larger = allocator.Allocate(sizeof(Wide) + 24);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(larger) % alignof(Wide), 0u);
  EXPECT_EQ(allocator.GetBlockCount(), 0);
  allocator.Free(larger);
  void *block = allocator.Allocate(sizeof(Wide));
  EXPECT_EQ(allocator.GetBlockCount(), 1);
  allocator.Free(block);
}

TEST(ReuseAllocatorTest, QueueEntriesAreRecycled) {
  auto &allocator = LThreadPool::LWorkerParams::Allocator();
  { auto warm = LThreadPool::LWorkerParams::Create(nullptr, nullptr, 0); }
  const LONG blocks = allocator.GetBlockCount();
  for (int i = 0; i < 100; ++i) {
    auto a = LThreadPool::LWorkerParams::Create(nullptr, nullptr, 0);
    EXPECT_EQ(a->GetPriority(), 0);
  }
  EXPECT_EQ(allocator.GetBlockCount(), blocks);
}

}  // namespace
}  // namespace VN::Testing
