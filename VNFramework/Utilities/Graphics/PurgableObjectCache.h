// A fixed number of expensive drawing objects (cached bitmaps, paths,
// textures) kept for the keys of the source objects they were made from.
// The cache never makes objects: a lookup hands back the object slot of the
// entry that now holds the key, and the caller fills an empty slot.
//
// Contracts:
// - Keys are found through 2^HashBits buckets (Hash maps a key to a bucket
//   number, masked to the bucket count), each searched from its newest key.
// - While fewer than N keys are held, a new key takes the next unused entry in
//   index order. When N are held, it takes the first entry whose object is
//   empty (purged or reset), else the entry that has gone longest without use
//   (clock minus last use, unsigned), fewer hits losing a tie, then the lower
//   index. The evicted entry's key leaves the buckets and its object is
//   released.
// - Every lookup advances the clock, stamps the entry with it and counts a hit
//   (saturating at 0xFFFFFFFF). reset empties a found entry's slot first.
// - Purge(mark) empties every entry last used before the mark (signed 32-bit
//   difference) and keeps its key, so the key refills the same entry.
// - UI thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <iterator>
#include <vector>

#include <windows.h>

#include "ObjectBase/RCPtr.h"

namespace VN {

// Bits [Shift, Shift + Bits) of an integer key: the bucket of integer keys.
template <int Bits, int Shift, class Key>
struct GetBits {
  DWORD operator()(Key key) const {
    return (static_cast<DWORD>(key) >> Shift) & ((DWORD{1} << Bits) - 1);
  }
};

template <class Object, class Key>
struct PurgableCacheEntry {
  Key key{};
  RCPtr<Object> object;
  DWORD lastUse = 0;
  DWORD hits = 0;

  void Reset() {
    object = RCPtr<Object>();
    lastUse = 0;
    hits = 0;
  }
};

template <class Object, class Key, class Hash, int HashBits = 8>
class PurgableObjectCache {
 public:
  using Entry = PurgableCacheEntry<Object, Key>;

  explicit PurgableObjectCache(size_t capacity) : m_entries(capacity), m_buckets(size_t{1} << HashBits) {}
  PurgableObjectCache(const PurgableObjectCache &) = delete;
  PurgableObjectCache &operator=(const PurgableObjectCache &) = delete;

  RCPtr<Object> &GetOrInsert(const Key &key, bool reset) {
    Entry *entry = Find(key);
    if (entry != nullptr) {
      if (reset) entry->Reset();
    } else {
      if (m_keyCount < m_entries.size()) {
        entry = &m_entries[m_keyCount++];
      } else {
        entry = ChooseVictim();
        Remove(entry->key);
      }
      entry->Reset();
      entry->key = key;
      Bucket(key).push_back(entry);
    }
    if (entry->hits != 0xFFFFFFFF) ++entry->hits;
    entry->lastUse = ++m_clock;
    return entry->object;
  }

  size_t Purge(DWORD mark) {
    size_t purged = 0;
    for (Entry &entry : m_entries) {
      if (static_cast<int32_t>(entry.lastUse - mark) < 0) {
        entry.Reset();
        ++purged;
      }
    }
    return purged;
  }

  size_t Capacity() const { return m_entries.size(); }
  size_t KeyCount() const { return m_keyCount; }
  DWORD Clock() const { return m_clock; }
  DWORD PurgeMark() const { return m_purgeMark; }
  void SetPurgeMark(DWORD mark) { m_purgeMark = mark; }
  // The entry holding the key, or null; looking does not count as a use.
  const Entry *Peek(const Key &key) const { return const_cast<PurgableObjectCache *>(this)->Find(key); }
  const Entry &EntryAt(size_t index) const { return m_entries[index]; }

 private:
  std::vector<Entry *> &Bucket(const Key &key) {
    return m_buckets[Hash()(key) & ((DWORD{1} << HashBits) - 1)];
  }

  Entry *Find(const Key &key) {
    std::vector<Entry *> &bucket = Bucket(key);
    for (auto it = bucket.rbegin(); it != bucket.rend(); ++it)
      if ((*it)->key == key) return *it;
    return nullptr;
  }

  void Remove(const Key &key) {
    std::vector<Entry *> &bucket = Bucket(key);
    for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) {
      if ((*it)->key == key) {
        bucket.erase(std::next(it).base());
        return;
      }
    }
  }

  // The first empty entry, else the oldest (fewer hits, then lower index,
  // winning ties).
  Entry *ChooseVictim() {
    Entry *victim = &m_entries[0];
    DWORD victimAge = 0;
    DWORD victimHits = 0xFFFFFFFF;
    for (Entry &entry : m_entries) {
      if (!entry.object) return &entry;
      const DWORD age = m_clock - entry.lastUse;
      if (age > victimAge || (age == victimAge && entry.hits < victimHits)) {
        victim = &entry;
        victimAge = age;
        victimHits = entry.hits;
      }
    }
    return victim;
  }

  std::vector<Entry> m_entries;
  std::vector<std::vector<Entry *>> m_buckets;
  size_t m_keyCount = 0;
  DWORD m_clock = 0;
  DWORD m_purgeMark = 0;
};

}  // namespace VN
