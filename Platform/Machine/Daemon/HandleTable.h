// One process's handle table. Handle values are small multiples of 4, lowest
// free value first, as on Windows, so that they survive 32-bit truncation.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "ObjectManager.h"

namespace machine {

class HandleTable {
 public:
  // Every standard and specific right: what a handle whose opener did not
  // ask for less may do.
  static constexpr uint32_t kAllAccess = 0x001FFFFF;

  struct Entry {
    Object *object;
    bool inherit;
    uint32_t access = kAllAccess;
  };

  uint64_t Insert(Object *object, bool inherit, uint32_t access = kAllAccess);
  // Places an inherited handle at the value it has in the parent.
  void InsertAt(uint64_t handle, const Entry &entry);
  Object *Find(uint64_t handle) const;
  const Entry *FindEntry(uint64_t handle) const;
  // Removes the entry and returns its object (the caller drops the
  // reference), or nullptr for a handle that is not in the table.
  Object *Remove(uint64_t handle);

  const std::map<uint64_t, Entry> &entries() const { return entries_; }
  size_t size() const { return entries_.size(); }

 private:
  std::map<uint64_t, Entry> entries_;
  std::set<uint64_t> freed_;
  uint64_t next_ = 4;
};

}  // namespace machine
