/*
 * Hands out one process's handle values. Insert reuses the lowest freed value, else takes next_
 * and advances it by 4. InsertAt frees the gaps it skips, so later inserts fill them.
 */
#include "HandleTable.h"

namespace machine {

uint64_t HandleTable::Insert(Object *object, bool inherit, uint32_t access) {
  uint64_t handle;
  if (!freed_.empty()) {
    // freed_ is ordered, so begin() is the lowest; after removing 8 and 16, the next Insert
    // returns 8.
    handle = *freed_.begin();
    freed_.erase(freed_.begin());
  } else {
    handle = next_;
    next_ += 4;
  }
  entries_[handle] = {object, inherit, access};
  return handle;
}

void HandleTable::InsertAt(uint64_t handle, const Entry &entry) {
  // With next_ 4 and handle 12, 4, 8 and 12 join freed_ and next_ becomes 16; 12 is then taken
  // back out.
  for (; next_ <= handle; next_ += 4) freed_.insert(next_);
  freed_.erase(handle);
  entries_[handle] = entry;
}

const HandleTable::Entry *HandleTable::FindEntry(uint64_t handle) const {
  auto found = entries_.find(handle);
  return found == entries_.end() ? nullptr : &found->second;
}

Object *HandleTable::Find(uint64_t handle) const {
  auto found = entries_.find(handle);
  return found == entries_.end() ? nullptr : found->second.object;
}

Object *HandleTable::Remove(uint64_t handle) {
  auto found = entries_.find(handle);
  if (found == entries_.end()) return nullptr;
  Object *object = found->second.object;
  entries_.erase(found);
  freed_.insert(handle);
  return object;
}

}  // namespace machine
