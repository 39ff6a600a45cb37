// The purgeable cache: which entry a new key takes, hits and ages, purging.
#include "Utilities/Graphics/PurgableObjectCache.h"

#include <gtest/gtest.h>

#include "ObjectBase/RefCountedObject.h"

namespace {

using VN::RCPtr;

struct Cached : VN::LRefCountedObject {};

using Cache = VN::PurgableObjectCache<Cached, int, VN::GetBits<8, 4, int>>;

// Looks the key up and fills its slot when empty; the slot's address names
// the entry.
RCPtr<Cached> *Use(Cache &cache, int key) {
  RCPtr<Cached> &slot = cache.GetOrInsert(key, false);
  if (!slot) slot = RCPtr<Cached>(new Cached);
  return &slot;
}

// Sets an entry's stamp and hits, as two entries of equal age have them.
void Stamp(Cache &cache, int key, DWORD lastUse, DWORD hits) {
  auto *entry = const_cast<Cache::Entry *>(cache.Peek(key));
  entry->lastUse = lastUse;
  entry->hits = hits;
}

TEST(PurgableObjectCacheTest, ANewKeyInAFullCacheTakesTheLeastRecentlyUsedEntry) {
  struct Case {
    const char *what;
    std::vector<int> keys;  // used in order, each slot filled (keys 1 and 2)
    int evicted;
  };
  const Case cases[] = {
      {"A, B, A, C: C evicts B", {1, 2, 1}, 2},
      {"A, B, C: C evicts A", {1, 2}, 1},
      {"A, B, B, A, C: C evicts B", {1, 2, 2, 1}, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Cache cache(2);
    for (int key : c.keys) Use(cache, key);
    const Cache::Entry *victim = cache.Peek(c.evicted);
    Use(cache, 3);
    EXPECT_EQ(cache.Peek(3), victim);
    EXPECT_EQ(cache.Peek(c.evicted), nullptr);
    EXPECT_NE(cache.Peek(3 - c.evicted), nullptr);
    EXPECT_EQ(cache.KeyCount(), 2u);
  }
}

TEST(PurgableObjectCacheTest, AtEqualAgeFewerHitsLoseThenTheLowerIndex) {
  struct Case {
    const char *what;
    DWORD hits1, hits2;
    int evicted;
  };
  const Case cases[] = {
      {"fewer hits in the second entry", 3, 2, 2},
      {"fewer hits in the first entry", 2, 3, 1},
      {"equal hits: the lower index", 2, 2, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Cache cache(2);
    Use(cache, 1);
    Use(cache, 2);
    Stamp(cache, 1, 1, c.hits1);
    Stamp(cache, 2, 1, c.hits2);
    const Cache::Entry *victim = cache.Peek(c.evicted);
    Use(cache, 3);
    EXPECT_EQ(cache.Peek(3), victim);
    EXPECT_EQ(cache.Peek(c.evicted), nullptr);
  }
}

TEST(PurgableObjectCacheTest, AFullCacheRefillsAPurgedEntryBeforeTheOldest) {
  Cache cache(3);
  Use(cache, 1);
  Use(cache, 2);
  const DWORD mark = cache.Clock() + 1;
  Use(cache, 3);
  Use(cache, 1);
  // Keys 2 and 3... key 2 was last used before the mark, 3 and 1 after it.
  EXPECT_EQ(cache.Purge(mark), 1u);
  EXPECT_EQ(cache.KeyCount(), 3u);
  ASSERT_NE(cache.Peek(2), nullptr);
  EXPECT_FALSE(cache.Peek(2)->object);
  EXPECT_EQ(cache.Peek(2)->hits, 0u);
  // A purged key is refilled in its own entry.
  const Cache::Entry *entryOf2 = cache.Peek(2);
  RCPtr<Cached> &slot = cache.GetOrInsert(2, false);
  EXPECT_FALSE(slot);
  EXPECT_EQ(&slot, &entryOf2->object);
  EXPECT_EQ(cache.KeyCount(), 3u);

  // Purge again, then a new key takes the purged entry although key 1 is
  // older.
  slot = RCPtr<Cached>(new Cached);
  Use(cache, 3);
  Use(cache, 1);
  EXPECT_EQ(cache.Purge(cache.Peek(2)->lastUse + 1), 1u);
  const Cache::Entry *purged = cache.Peek(2);
  Use(cache, 7);
  EXPECT_EQ(cache.Peek(7), purged);
  EXPECT_EQ(cache.Peek(2), nullptr);
  EXPECT_NE(cache.Peek(1), nullptr);
  EXPECT_NE(cache.Peek(3), nullptr);
}

TEST(PurgableObjectCacheTest, ResetEmptiesTheSameEntryAndHitsSaturate) {
  Cache cache(2);
  RCPtr<Cached> *first = Use(cache, 5);
  Use(cache, 5);
  EXPECT_EQ(cache.Peek(5)->hits, 2u);
  RCPtr<Cached> &reset = cache.GetOrInsert(5, true);
  EXPECT_EQ(&reset, first);
  EXPECT_FALSE(reset);
  EXPECT_EQ(cache.Peek(5)->hits, 1u);

  const_cast<Cache::Entry *>(cache.Peek(5))->hits = 0xFFFFFFFE;
  Use(cache, 5);
  Use(cache, 5);
  EXPECT_EQ(cache.Peek(5)->hits, 0xFFFFFFFFu);
}

TEST(PurgableObjectCacheTest, KeysInOneBucketAreAllFound) {
  // 0x10 and 0x1010 share bucket 1 (bits 4 to 11).
  Cache cache(4);
  RCPtr<Cached> *a = Use(cache, 0x10);
  RCPtr<Cached> *b = Use(cache, 0x1010);
  EXPECT_NE(a, b);
  EXPECT_EQ(&cache.GetOrInsert(0x10, false), a);
  EXPECT_EQ(&cache.GetOrInsert(0x1010, false), b);
}

}  // namespace
