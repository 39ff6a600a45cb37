// Interlocked singly linked lists: LIFO order, depth, flush, entries kept
// whole under threads that pop and push at once, and the loud failure on a
// misaligned header or entry.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace {

struct alignas(MEMORY_ALLOCATION_ALIGNMENT) Item {
  SLIST_ENTRY link;
  int value;
};

TEST(SListTest, PushPopIsLastInFirstOutWithDepthAndFlush) {
  SLIST_HEADER head;
  InitializeSListHead(&head);
  EXPECT_EQ(InterlockedPopEntrySList(&head), nullptr);
  EXPECT_EQ(InterlockedFlushSList(&head), nullptr);
  Item items[3] = {{{}, 0}, {{}, 1}, {{}, 2}};
  EXPECT_EQ(InterlockedPushEntrySList(&head, &items[0].link), nullptr);
  EXPECT_EQ(InterlockedPushEntrySList(&head, &items[1].link), &items[0].link);
  EXPECT_EQ(InterlockedPushEntrySList(&head, &items[2].link), &items[1].link);
  EXPECT_EQ(QueryDepthSList(&head), 3);
  EXPECT_EQ(InterlockedPopEntrySList(&head), &items[2].link);
  EXPECT_EQ(QueryDepthSList(&head), 2);

  // A flush hands over the chain, first entry first, and empties the list.
  PSLIST_ENTRY chain = InterlockedFlushSList(&head);
  ASSERT_EQ(chain, &items[1].link);
  EXPECT_EQ(chain->Next, &items[0].link);
  EXPECT_EQ(chain->Next->Next, nullptr);
  EXPECT_EQ(QueryDepthSList(&head), 0);
  EXPECT_EQ(InterlockedPopEntrySList(&head), nullptr);
}

// Threads that each pop an entry and push it back: a lost or doubled entry
// (a pop that won with a stale successor) shows in the final list.
TEST(SListTest, ConcurrentPopsAndPushesKeepEveryEntryOnce) {
  constexpr int kItems = 16;
  constexpr int kThreads = 4;
  constexpr int kRounds = 50000;
  SLIST_HEADER head;
  InitializeSListHead(&head);
  std::vector<Item> items(kItems);
  for (int i = 0; i < kItems; ++i) {
    items[i].value = i;
    InterlockedPushEntrySList(&head, &items[i].link);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round)
        if (PSLIST_ENTRY entry = InterlockedPopEntrySList(&head)) InterlockedPushEntrySList(&head, entry);
    });
  for (std::thread &thread : threads) thread.join();

  EXPECT_EQ(QueryDepthSList(&head), kItems);
  std::set<int> seen;
  while (PSLIST_ENTRY entry = InterlockedPopEntrySList(&head))
    EXPECT_TRUE(seen.insert(reinterpret_cast<Item *>(entry)->value).second);
  EXPECT_EQ(seen.size(), static_cast<size_t>(kItems));
}

TEST(SListDeathTest, MisalignedHeaderOrEntryEndsTheProcess) {
  alignas(16) unsigned char memory[64] = {};
  auto *misalignedHead = reinterpret_cast<PSLIST_HEADER>(memory + 8);
  EXPECT_DEATH(InitializeSListHead(misalignedHead), "header .* is not aligned to 16 bytes");
  SLIST_HEADER head;
  InitializeSListHead(&head);
  auto *misalignedEntry = reinterpret_cast<PSLIST_ENTRY>(memory + 40);
  EXPECT_DEATH(InterlockedPushEntrySList(&head, misalignedEntry), "entry .* is not aligned to 16 bytes");
}

}  // namespace
